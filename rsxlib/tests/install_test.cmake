# cmake -DBUILD_DIR= -DWORK_DIR= -DCONSUMER_DIR= -DLIBDIR= -DC_COMPILER=
#       -DCXX_COMPILER= -DEXTRA_FLAGS= -P install_test.cmake
# Installs rsxlib into a fresh prefix, runs the installed rsxports, then
# builds and runs a consumer found through find_package, one built with
# pkg-config's flags, and a plain C program linked statically with what
# pkg-config --static gives.
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

foreach(component librsx1 librsx-dev rsxports)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component ${component})
endforeach()
foreach(file include/rsxlib.h ${LIBDIR}/librsx.so ${LIBDIR}/librsx.so.1 ${LIBDIR}/librsx.a
             share/man/man3/rsxlib.3.gz share/man/man3/rsxClosePort.3.gz
             ${LIBDIR}/cmake/rsxlib/rsxlibConfig.cmake ${LIBDIR}/pkgconfig/rsxlib.pc
             bin/rsxports share/man/man1/rsxports.1.gz share/man/man3/rsxListPorts.3.gz
             bin/rsxterm share/man/man1/rsxterm.1.gz)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
run(${prefix}/bin/rsxports --help)
if(NOT output MATCHES "^Usage: rsxports")
  message(FATAL_ERROR "installed rsxports --help printed: ${output}")
endif()
run(${prefix}/bin/rsxterm --help)
if(NOT output MATCHES "^Usage: rsxterm")
  message(FATAL_ERROR "installed rsxterm --help printed: ${output}")
endif()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}"
    "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
foreach(program consumer_shared consumer_static)
  run(${WORK_DIR}/consumer/${program})
  if(NOT output STREQUAL "/dev/ttyS3\n")
    message(FATAL_ERROR "${program} printed: ${output}")
  endif()
endforeach()
message(STATUS "find_package(rsxlib): shared and static consumers run")

find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(NOT PKG_CONFIG)
  message(STATUS "pkg-config not installed: rsxlib.pc not tried")
  return()
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(${PKG_CONFIG} --cflags --libs rsxlib)
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
run(${CXX_COMPILER} -c ${extra} ${flags} ${CONSUMER_DIR}/header_from_cxx.cpp -o ${WORK_DIR}/cxx.o)
run(${C_COMPILER} ${extra} ${CONSUMER_DIR}/consumer.c ${WORK_DIR}/cxx.o ${flags}
    -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/consumer_pc)
run(${WORK_DIR}/consumer_pc)
if(NOT output STREQUAL "/dev/ttyS3\n")
  message(FATAL_ERROR "consumer built with pkg-config printed: ${output}")
endif()
message(STATUS "pkg-config rsxlib: consumer runs")

# Linked statically, a C program gets nothing but the C library besides
# librsx.a: whatever the library needed of the C++ runtime would be missing.
if(EXTRA_FLAGS)
  message(STATUS "sanitized build: no static C program")
  return()
endif()
run(${PKG_CONFIG} --cflags --static --libs rsxlib)
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${C_COMPILER} ${CONSUMER_DIR}/plain.c ${flags} -static -o ${WORK_DIR}/consumer_plain_static)
run(${WORK_DIR}/consumer_plain_static)
if(NOT output STREQUAL "/dev/ttyS3\n")
  message(FATAL_ERROR "static C program printed: ${output}")
endif()
message(STATUS "pkg-config --static rsxlib: static C program runs")
