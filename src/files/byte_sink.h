// Where bytes go, and the content of a file that hands its bytes to one: the
// other way of byte_source.h, for a file that is written whole.
#pragma once

#include <cstdint>
#include <string_view>

namespace frustum_sync::files {

// Where bytes go, in order, piece by piece.
class ByteSink {
public:
    virtual void write(std::string_view piece) = 0;

protected:
    ~ByteSink() = default;
};

// The new content of a file, produced on demand.
class FileContent {
public:
    // The exact number of bytes that write() hands over.
    virtual std::uint64_t size() const = 0;
    // Hands every byte to `sink`, in order. Allocates nothing: whatever it
    // needs was made when the content was, so that an in-place rewrite never
    // stops for lack of memory once the file has been touched.
    virtual void write(ByteSink& sink) const = 0;

protected:
    ~FileContent() = default;
};

} // namespace frustum_sync::files
