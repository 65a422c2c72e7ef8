// The controls of the test suite (lifecycle/testcontrol.h).
#include "lifecycle/testcontrol.h"

#include <cstdlib>
#include <cstring>

#include "lifecycle/testkey.h"

const char* TestControl(const char* name)
{
    const char* key = std::getenv("TARVELIX_TEST_KEY");
    if (key == nullptr || std::strcmp(key, kTestKey) != 0) return nullptr;
    return std::getenv(name);
}
