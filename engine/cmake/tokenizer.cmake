# Tokenizer library, chat templates and vocabulary index.
quen_test(tokenizer_test QT_MAIN
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tokenizer/Tokenizer_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tokenizer/StreamingDetokenizer_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/jinja/Template_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ChatTemplate_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/TokenizerBridge_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/VocabIndex_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ModelFiles_test.cpp
  LIBS quen_engine)

quen_test(tokenizer_parity_test LABEL model QT_MAIN TIMEOUT 900
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tokenizer/TokenizerParity_test.cpp
  LIBS quen_engine quen_test_models)
target_compile_definitions(tokenizer_parity_test PRIVATE QUEN_ENGINE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")

quen_test(template_parity_test LABEL model QT_MAIN
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/jinja/TemplateParity_test.cpp
  LIBS quen_engine quen_test_models)
target_compile_definitions(template_parity_test PRIVATE QUEN_ENGINE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
