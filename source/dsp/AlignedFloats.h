#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

// A fixed-length float array on a 64-byte boundary: the transforms' SIMD code paths need
// their buffers aligned alike, and a cache line never straddles the start.
class AlignedFloats final
{
public:
    static constexpr std::size_t alignment = 64;

    AlignedFloats() = default;

    explicit AlignedFloats (std::size_t count)
        : data (static_cast<float*> (::operator new[](std::max<std::size_t> (count, 1) * sizeof (float),
                                                      std::align_val_t { alignment }))),
          length (count)
    {
        std::fill (begin(), end(), 0.0f);
    }

    [[nodiscard]] float* get() noexcept { return data.get(); }
    [[nodiscard]] const float* get() const noexcept { return data.get(); }
    [[nodiscard]] std::size_t size() const noexcept { return length; }
    [[nodiscard]] float* begin() noexcept { return data.get(); }
    [[nodiscard]] float* end() noexcept { return data.get() + length; }
    [[nodiscard]] float& operator[] (std::size_t i) noexcept { return data[i]; }
    [[nodiscard]] float operator[] (std::size_t i) const noexcept { return data[i]; }

    void clear() noexcept { std::fill (begin(), end(), 0.0f); }

private:
    struct Release
    {
        void operator() (float* p) const noexcept { ::operator delete[](p, std::align_val_t { alignment }); }
    };

    std::unique_ptr<float[], Release> data;
    std::size_t length = 0;
};
