# The inference library (engine/models): unit tests, and the model tests that
# compare it with mlx-lm on real hub weights.
quen_test(models_unit_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../models/Sampler_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/ModelFactory_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/KVCache_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/StateCache_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/GatedDelta_test.cpp
  LIBS quen_engine)

quen_test(models_test LABEL model TIMEOUT 900
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../models/Models_test.cpp
  LIBS quen_engine quen_test_models Qt6::Core)
target_compile_definitions(models_test PRIVATE QUEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

quen_test(architectures_test LABEL model TIMEOUT 600
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../models/Architectures_test.cpp
  LIBS quen_engine quen_test_models Qt6::Core)
target_compile_definitions(architectures_test PRIVATE QUEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

quen_test(hybrid_models_test LABEL model TIMEOUT 600
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../models/HybridModels_test.cpp
  LIBS quen_engine quen_test_models Qt6::Core)
target_compile_definitions(hybrid_models_test PRIVATE QUEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# The state layers' CPU primitives: their loops vectorize at -O3.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../models/GatedDelta.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../models/StateCache.cpp PROPERTIES COMPILE_OPTIONS "-O3")
