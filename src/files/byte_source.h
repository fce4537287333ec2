// A source of bytes read from the start, piece by piece: a file, or bytes in
// memory (which tests and fuzzers cut at any size to check that the readers
// give the same result however their input arrives).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace frustum_sync::files {

class ByteSource {
public:
    // Reads up to `size` bytes into `buffer`; fewer only at the end, 0 once it
    // is reached. Throws Failure when the bytes cannot be read.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;

protected:
    ~ByteSource() = default;
};

// Bytes held in memory by the caller, handed out in order.
class MemoryBytes final : public ByteSource {
public:
    explicit MemoryBytes(std::string_view bytes) : rest_(bytes) {}

    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t count = std::min(size, rest_.size());
        if (count > 0) std::memcpy(buffer, rest_.data(), count);
        rest_.remove_prefix(count);
        return count;
    }

private:
    std::string_view rest_;
};

// Another source's bytes, handed on as they are read and kept in `copy` as
// well: what a reader read, for a later look at whether the file still holds
// it.
class CopiedBytes final : public ByteSource {
public:
    CopiedBytes(ByteSource& source, std::string& copy) : source_(source), copy_(copy) {}

    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t count = source_.read(buffer, size);
        copy_.append(buffer, count);
        return count;
    }

private:
    ByteSource& source_;
    std::string& copy_;
};

} // namespace frustum_sync::files
