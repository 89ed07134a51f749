// The element kernels and the reduction kernel on the CUDA device.
#include "engine/gpu/ArrayOpsElem.h"

#include <cuda_runtime.h>

namespace {

template <class Op, class... A> __global__ void ElementKernel(uint32_t n, A... a)
{
    const uint32_t i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        Op::apply(i, a...);
}

template <class Op, class... A> void LaunchElements(uint32_t grid, uint32_t block, uint32_t n, A... a)
{
    ElementKernel<Op, A...><<<grid, block>>>(n, a...);
}

// One partial sum per block; the index is 64-bit so the grid-stride loop cannot wrap near 2^32.
template <class Term, unsigned BlockSize> __global__ void addingReductionKernel(uint32_t n, float* partial, Term term)
{
    __shared__ float s[BlockSize];
    float acc = 0.0f;
    for (uint64_t i = (uint64_t)blockIdx.x * BlockSize + threadIdx.x; i < n; i += (uint64_t)gridDim.x * BlockSize)
        acc = acc + term(i);
    s[threadIdx.x] = acc;
    __syncthreads();
    for (unsigned h = BlockSize / 2; h > 0; h >>= 1) {
        if (threadIdx.x < h)
            s[threadIdx.x] = s[threadIdx.x + h] + s[threadIdx.x];
        __syncthreads();
    }
    if (threadIdx.x == 0)
        partial[blockIdx.x] = s[0];
}

template <class Term> void LaunchReduction(uint32_t blocks, uint32_t n, float* partial, Term term)
{
    addingReductionKernel<Term, arrayop::kReduceBlock><<<blocks, arrayop::kReduceBlock>>>(n, partial, term);
}

int ReferenceBlockSize(uint32_t* blockSize)
{
    int minGrid = 0;
    int block = 0;
    const cudaError_t err = cudaOccupancyMaxPotentialBlockSize(
        &minGrid, &block, ElementKernel<arrayop::MulSca, DevComplex*, const DevComplex*, const DevComplex*, float>, 0, 0);
    if (err != cudaSuccess)
        return (int)err;
    *blockSize = (uint32_t)block;
    return 0;
}

} // namespace

#include "engine/gpu/ArrayOpsImpl.h"
