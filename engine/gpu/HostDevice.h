// Functions that the CUDA kernels and the host both compile.
#pragma once

#if defined(__CUDACC__)
#define KESTRAN_HD __host__ __device__ __forceinline__
#else
#define KESTRAN_HD inline
#endif
