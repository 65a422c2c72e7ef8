BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build programs test demo bench asan clean

all: build

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The two programs only, without the tests and benchmarks.
programs: configure
	cmake --build $(BUILD) -j $(JOBS) --target tarvelix zendok tarvelix-guard

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: programs
	bash scripts/demo $(BUILD)

bench: build
	bash scripts/run-bench $(BUILD)

# The whole test suite under AddressSanitizer and UBSan, in a build tree of its own.
asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVELIX_SANITIZE=ON -DTARVELIX_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan
