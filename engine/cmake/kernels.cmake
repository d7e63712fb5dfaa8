# Custom CPU kernels (engine/kernels). Each instruction set's file gets its
# own target flags; the code picks one at run time by CPU feature.
set(kernels_dir ${CMAKE_CURRENT_SOURCE_DIR}/kernels)
set(kernels_avx2 -O3 -mavx2 -mfma -mf16c)
set(kernels_avx512 ${kernels_avx2} -mavx512f -mavx512bw -mavx512vl -mavx512dq)
foreach(kernel Qmm Attention)
  set_source_files_properties(${kernels_dir}/${kernel}Portable.cpp PROPERTIES COMPILE_OPTIONS "-O3")
  set_source_files_properties(${kernels_dir}/${kernel}Avx2.cpp PROPERTIES COMPILE_OPTIONS "${kernels_avx2}")
  set_source_files_properties(${kernels_dir}/${kernel}Avx512.cpp PROPERTIES COMPILE_OPTIONS "${kernels_avx512}")
endforeach()
set_source_files_properties(${kernels_dir}/RowKernels.cpp PROPERTIES COMPILE_OPTIONS "-O3")
set_source_files_properties(${kernels_dir}/DenseMatmul.cpp ${kernels_dir}/EncoderAttention.cpp ${kernels_dir}/EncoderNorm.cpp PROPERTIES COMPILE_OPTIONS "-O3")
set_source_files_properties(${kernels_dir}/DenseMatmulAvx2.cpp PROPERTIES COMPILE_OPTIONS "${kernels_avx2}")
set_source_files_properties(${kernels_dir}/DenseMatmulAvx512.cpp PROPERTIES COMPILE_OPTIONS "${kernels_avx512}")
# GCC 12 warns about the deliberately undefined operands inside its own
# AVX-512 intrinsics headers (a known false positive).
set_property(SOURCE ${kernels_dir}/QmmAvx512.cpp ${kernels_dir}/AttentionAvx512.cpp ${kernels_dir}/DenseMatmulAvx512.cpp APPEND PROPERTY
  COMPILE_OPTIONS -Wno-uninitialized -Wno-maybe-uninitialized)

quen_test(kernels_test LABEL unit
  SOURCES ${kernels_dir}/QuantizedMatmul_test.cpp ${kernels_dir}/KernelThreads_test.cpp
          ${kernels_dir}/Attention_test.cpp ${kernels_dir}/RowKernels_test.cpp ${kernels_dir}/DenseMatmul_test.cpp
          ${kernels_dir}/EncoderAttention_test.cpp ${kernels_dir}/EncoderNorm_test.cpp
  LIBS quen_engine)

quen_test(kernels_model_test LABEL model TIMEOUT 900
  SOURCES ${kernels_dir}/ModelParity_test.cpp
  LIBS quen_engine quen_test_models Qt6::Core)
target_compile_definitions(kernels_model_test PRIVATE QUEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                      QUEN_KERNELS_DIR="${kernels_dir}")
