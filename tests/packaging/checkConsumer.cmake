# Installs BUILD_DIR into WORK_DIR/prefix with the install command README.md
# gives, builds the README's driver example with the README's CMakeLists.txt
# and commands, and the consumer project, against it, runs the check program
# and the installed host with that driver; fails on the first step that goes
# wrong.
# A step runs in STEP_DIRECTORY if it is set, else where the test runs.
function(run_step description)
  if(NOT STEP_DIRECTORY)
    set(STEP_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${STEP_DIRECTORY}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${description} failed (${result}):\n${out}\n${err}")
  endif()
  set(STEP_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})

# The README's command, word for word but for the prefix: one line of its own
# that names the build folder (relative to the source tree) and the prefix.
file(STRINGS ${SOURCE_DIR}/README.md installCommands REGEX "^cmake --install ")
list(LENGTH installCommands installCommandCount)
if(NOT installCommandCount EQUAL 1 OR NOT installCommands MATCHES "^cmake --install ([^ ]+) --prefix [^ ]+$")
  message(FATAL_ERROR "README.md should give one line 'cmake --install <build> --prefix <prefix>', found: ${installCommands}")
endif()
set(installedBuild ${CMAKE_MATCH_1})
# Run from another build tree (a sanitizer build, a developer's), the command
# installs that tree, so that what is checked is what this tree built.
file(REAL_PATH ${installedBuild} readmeBuild BASE_DIRECTORY ${SOURCE_DIR})
file(REAL_PATH ${BUILD_DIR} thisBuild)
if(NOT readmeBuild STREQUAL thisBuild)
  message(STATUS "This tree is not ${installedBuild}: installing ${BUILD_DIR} with the README's command")
  set(installedBuild ${BUILD_DIR})
endif()
set(STEP_DIRECTORY ${SOURCE_DIR})
run_step("Installing" ${CMAKE_COMMAND} --install ${installedBuild} --prefix ${prefix})
unset(STEP_DIRECTORY)
foreach(installed include/orv/orv.h include/orv/factory.h)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "The install lacks ${installed}")
  endif()
endforeach()

file(GLOB_RECURSE pcFiles ${prefix}/*/orv.pc)
list(LENGTH pcFiles pcCount)
if(NOT pcCount EQUAL 1)
  message(FATAL_ERROR "Expected one installed orv.pc, found: ${pcFiles}")
endif()
get_filename_component(pcDir ${pcFiles} DIRECTORY)
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  run_step("Asking pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcDir} ${PKG_CONFIG} --cflags --libs orv)
  if(NOT STEP_OUTPUT MATCHES "-I${prefix}/include" OR NOT STEP_OUTPUT MATCHES "-lorv")
    message(FATAL_ERROR "pkg-config gives unexpected flags: ${STEP_OUTPUT}")
  endif()
endif()

# The driver is the README's example as it stands: the one C++ block that
# defines allocateDevice, taken as text (it holds semicolons, so never as a
# list).
file(READ ${SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "extern \"C\" void* allocateDevice" entryAt)
if(entryAt EQUAL -1)
  message(FATAL_ERROR "README.md shows no driver example with allocateDevice")
endif()
string(SUBSTRING "${readme}" 0 ${entryAt} beforeEntry)
string(FIND "${beforeEntry}" "```cpp\n" blockAt REVERSE)
string(SUBSTRING "${readme}" ${blockAt} -1 fromBlock)
string(FIND "${fromBlock}" "\n```\n" blockEnd)
if(blockAt EQUAL -1 OR blockEnd EQUAL -1)
  message(FATAL_ERROR "README.md's allocateDevice is not inside a cpp block")
endif()
string(LENGTH "```cpp\n" fenceLength)
math(EXPR codeLength "${blockEnd} - ${fenceLength} + 1")
string(SUBSTRING "${fromBlock}" ${fenceLength} ${codeLength} readmeDriver)
file(WRITE ${WORK_DIR}/readmeDriver/mydevice.cpp "${readmeDriver}")
# Built with the README's CMake lines: every target it links is that driver's,
# whose name ends in OrvDevice as the plug-in search needs.
string(FIND "${readme}" "add_library(MyOrvDevice MODULE mydevice.cpp)" addLibraryAt)
string(REGEX MATCHALL "target_link_libraries\\([^ )]*" linkedTargets "${readme}")
if(addLibraryAt EQUAL -1 OR NOT linkedTargets)
  message(FATAL_ERROR "README.md should build its driver with add_library(MyOrvDevice MODULE mydevice.cpp)")
endif()
foreach(linked IN LISTS linkedTargets)
  if(NOT linked STREQUAL "target_link_libraries(MyOrvDevice")
    message(FATAL_ERROR "README.md shows ${linked} ...): the driver's target is MyOrvDevice")
  endif()
endforeach()

# The README's CMakeLists.txt for it, taken whole from its cmake block, and
# its two commands, run with this test's prefix: the README's configure line
# with the prefix swapped, and its build line as it stands. An example that
# warns teaches the warning, so it is built with warnings as errors.
string(FIND "${readme}" "```cmake\n" cmakeAt)
if(cmakeAt EQUAL -1)
  message(FATAL_ERROR "README.md shows no CMakeLists.txt for its driver")
endif()
string(SUBSTRING "${readme}" ${cmakeAt} -1 fromCmake)
string(FIND "${fromCmake}" "\n```\n" cmakeEnd)
string(LENGTH "```cmake\n" cmakeFence)
math(EXPR cmakeLength "${cmakeEnd} - ${cmakeFence} + 1")
string(SUBSTRING "${fromCmake}" ${cmakeFence} ${cmakeLength} readmeCmake)
foreach(needed "cmake_minimum_required(" "project(" "find_package(orv" "add_library(MyOrvDevice MODULE mydevice.cpp)")
  string(FIND "${readmeCmake}" "${needed}" neededAt)
  if(neededAt EQUAL -1)
    message(FATAL_ERROR "README.md's CMakeLists.txt lacks ${needed}:\n${readmeCmake}")
  endif()
endforeach()
file(WRITE ${WORK_DIR}/readmeDriver/CMakeLists.txt "${readmeCmake}")
file(STRINGS ${SOURCE_DIR}/README.md configureCommands REGEX "^cmake -S \\. -B build ")
file(STRINGS ${SOURCE_DIR}/README.md buildCommands REGEX "^cmake --build build$")
if(NOT configureCommands STREQUAL "cmake -S . -B build -DCMAKE_PREFIX_PATH=\"$HOME/orv\"" OR NOT buildCommands)
  message(FATAL_ERROR "README.md should give 'cmake -S . -B build -DCMAKE_PREFIX_PATH=\"$HOME/orv\"' and "
                      "'cmake --build build' for its driver, found: ${configureCommands} ${buildCommands}")
endif()
set(STEP_DIRECTORY ${WORK_DIR}/readmeDriver)
run_step("Configuring the README's driver" ${CMAKE_COMMAND} -S . -B build -DCMAKE_PREFIX_PATH=${prefix}
  -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS} -Wall -Wextra -Wpedantic -Werror")
run_step("Building the README's driver" ${CMAKE_COMMAND} --build build)
unset(STEP_DIRECTORY)
set(driverDir ${WORK_DIR}/readmeDriver/build)
if(NOT EXISTS ${driverDir}/libMyOrvDevice.so)
  message(FATAL_ERROR "The README's build left no ${driverDir}/libMyOrvDevice.so")
endif()

run_step("Configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${build} -G ${GENERATOR}
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run_step("Building the consumer" ${CMAKE_COMMAND} --build ${build})

run_step("Running the consumer check" ${CMAKE_COMMAND} -E env
  ORV_DEVICES=${driverDir} ORV_CONTROL_SYSTEMS= ORV_PLUGIN_PATH= ${build}/consumerCheck)
if(NOT STEP_OUTPUT MATCHES "device dev0 of driver My served with [1-9][0-9]* commands and 2 PVs")
  message(FATAL_ERROR "Unexpected consumer output: ${STEP_OUTPUT}")
endif()
message(STATUS "${STEP_OUTPUT}")

# The installed host runs the installed binding and simulator on its own.
file(GLOB_RECURSE installedHost ${prefix}/bin/orv-host)
file(GLOB_RECURSE installedBinding ${prefix}/*/libMemoryOrvControlSystem.so)
file(GLOB_RECURSE installedSimulator ${prefix}/*/libSimulatorOrvDevice.so)
if(NOT installedHost OR NOT installedBinding OR NOT installedSimulator)
  message(FATAL_ERROR "The install lacks orv-host or a plug-in: ${installedHost} ${installedBinding} ${installedSimulator}")
endif()
# Their run paths find the installed library without orv-host's help.
foreach(module ${installedBinding} ${installedSimulator})
  run_step("Listing the libraries of ${module}" ldd ${module})
  if(STEP_OUTPUT MATCHES "not found" OR NOT STEP_OUTPUT MATCHES "liborv\\.so\\.[0-9]+ => ${prefix}/")
    message(FATAL_ERROR "${module} does not find the installed liborv.so:\n${STEP_OUTPUT}")
  endif()
endforeach()
get_filename_component(bindingDir ${installedBinding} DIRECTORY)
get_filename_component(simulatorDir ${installedSimulator} DIRECTORY)
file(WRITE ${WORK_DIR}/session.txt "devices\nread s0-Frontend-Gain\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ORV_CONTROL_SYSTEMS=${bindingDir} ORV_DEVICES=${simulatorDir}
                  ORV_PLUGIN_PATH= LD_LIBRARY_PATH= ${installedHost} Simulator:s0
                INPUT_FILE ${WORK_DIR}/session.txt RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "s0  driver Simulator" OR NOT out MATCHES "s0-Frontend-Gain = 1 at")
  message(FATAL_ERROR "The installed host failed (${result}):\n${out}\n${err}")
endif()

# The README's driver in the installed host, as the README runs it: its
# commands answered as the README says, and a device whose initialization
# fails (its root's name is taken by dev0's PV) deleted by allocateDevice,
# which the leak sanitizer checks at exit in a sanitizer build.
file(WRITE ${WORK_DIR}/readmeSession.txt
  "run dev0 identify\n"
  "run dev0 select 2\n"
  "run dev0 select 7\n"
  "run dev0 select \"2\"\n"
  "create My dev0-Temperature\n"
  "write dev0-Gain 2\n"
  "read dev0-Gain\n"
  "devices\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ORV_CONTROL_SYSTEMS=${bindingDir}
                  "ORV_DEVICES=${simulatorDir} ${driverDir}" ORV_PLUGIN_PATH= LD_LIBRARY_PATH=
                  ${installedHost} Simulator:sim0 My:dev0
                INPUT_FILE ${WORK_DIR}/readmeSession.txt RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expectedAnswers
  "orv> run dev0 identify\n[^\n]*model MyBoard[^\n]*\n[^\n]*serial 0042[^\n]*\norv> "
  "orv> run dev0 select 2\nok\n"
  "orv> run dev0 select 7\nerror: no channel 7\n"
  "orv> run dev0 select \"2\"\nerror: no channel \"2\"\n"
  "orv> create My dev0-Temperature\nerror: An object with the full name dev0-Temperature has already been initialized\n"
  "orv> write dev0-Gain 2\nok\norv> read dev0-Gain\ndev0-Gain = 0"
  "dev0  driver My\nsim0  driver Simulator\n2 devices\n")
foreach(expected IN LISTS expectedAnswers)
  if(NOT result EQUAL 0 OR NOT out MATCHES "${expected}")
    message(FATAL_ERROR "The installed host with the README's driver failed (${result}), "
                        "expected '${expected}':\n${out}\n${err}")
  endif()
endforeach()
