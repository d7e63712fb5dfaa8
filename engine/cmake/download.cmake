# The model downloader (engine/download): hub requests over libcurl, the
# resume journal, shard planning and copying. Its tests run against a
# loopback HTTP server of their own, and once against the real hub.
find_package(CURL REQUIRED)
target_link_libraries(quen_engine PRIVATE CURL::libcurl)

set(download_dir ${CMAKE_CURRENT_LIST_DIR}/../download)
# Test support: a loopback hub with injected faults.
add_library(quen_fake_hub STATIC ${download_dir}/testing/FakeHub.cpp)
target_include_directories(quen_fake_hub PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(quen_fake_hub PRIVATE ${QUEN_WARNINGS})
target_link_libraries(quen_fake_hub PUBLIC quen_engine nlohmann_json::nlohmann_json GTest::gtest)

quen_test(download_test
  SOURCES
    ${download_dir}/HubClient_test.cpp
    ${download_dir}/Journal_test.cpp
    ${download_dir}/ShardPlan_test.cpp
    ${download_dir}/ShardCopy_test.cpp
    ${download_dir}/ModelDownloader_test.cpp
  LIBS quen_fake_hub)

quen_test(download_hub_test LABEL model TIMEOUT 900
  SOURCES ${download_dir}/ModelDownloader_hub_test.cpp
  LIBS quen_engine)
