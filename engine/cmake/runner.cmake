# Runner, model server and worker: the engine's use of the suggestion text
# package, and their tests on a real model.
target_link_libraries(quen_engine PUBLIC quen_text)

quen_test(worker_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/../Worker_test.cpp LIBS quen_engine)

quen_test(runner_test LABEL model QT_MAIN TIMEOUT 900
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../Runner_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../DunmarrowServer_test.cpp
  LIBS quen_engine quen_test_models)
target_compile_definitions(runner_test PRIVATE QUEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

quen_test(freed_memory_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/../FreedMemory_test.cpp ${QUEN_JEMALLOC_OPTIONS}
  LIBS quen_engine ${QUEN_JEMALLOC})
