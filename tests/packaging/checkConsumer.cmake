# Installs BUILD_DIR into WORK_DIR/prefix, builds the consumer project against
# it and runs its check program; fails on the first step that goes wrong.
function(run_step description)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${description} failed (${result}):\n${out}\n${err}")
  endif()
  set(STEP_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})

run_step("Installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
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

run_step("Configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${build} -G ${GENERATOR}
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run_step("Building the consumer" ${CMAKE_COMMAND} --build ${build})

run_step("Running the consumer check" ${CMAKE_COMMAND} -E env
  ORV_DEVICES=${build}/devices ORV_CONTROL_SYSTEMS= ORV_PLUGIN_PATH= ${build}/consumerCheck)
if(NOT STEP_OUTPUT MATCHES "device c0 of driver Consumer served with [1-9][0-9]* commands")
  message(FATAL_ERROR "Unexpected consumer output: ${STEP_OUTPUT}")
endif()
message(STATUS "${STEP_OUTPUT}")
