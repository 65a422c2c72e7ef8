# Calculates one network that many end-to-end tests start from, once per run
# of the suite: cmake -DTARVELIX=... -DZENDOK=... -DDATA=<tests/data>
# -DOUT=<directory> -DNAME=<network> -P shared_network.cmake
#
# OUT/NAME is made anew and holds the inputs and every file the calculation
# writes; the file "complete" is written last, so that a test takes the
# directory only when the calculation went through (else it calculates the
# network itself).
set(dir "${OUT}/${NAME}")
file(REMOVE_RECURSE "${dir}")
file(MAKE_DIRECTORY "${dir}")
if(NAME MATCHES "^adk_")
  file(COPY "${DATA}/trajectory/adk_open.pdb" DESTINATION "${dir}")
  set(words -calc -pdb adk_open.pdb)
  if(NAME MATCHES "^adk_trj")
    file(COPY "${DATA}/trajectory/adk_dims.dcd" DESTINATION "${dir}")
    list(APPEND words -trj adk_dims.dcd)
  endif()
  if(NAME STREQUAL "adk_trj_all")
    # The statistics over every frame, not every third.
    list(APPEND words -trjstatsampling 1)
  elseif(NAME STREQUAL "adk_trj_kept")
    # The network of every frame (adk_open.trj) kept beside it.
    list(APPEND words -deltrj no)
  endif()
else()
  file(COPY "${DATA}/${NAME}.pdb" DESTINATION "${dir}")
  set(words -calc -pdb ${NAME}.pdb)
endif()
execute_process(COMMAND "${TARVELIX}" -zendok "${ZENDOK}" ${words}
                WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tarvelix ${words} in ${dir}: ${status}")
endif()
file(WRITE "${dir}/complete" "")
