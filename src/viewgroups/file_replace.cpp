/*
 * Sends both the real save and its forecast through save_steps, which writes when the forecast
 * pointer is null and only predicts otherwise.
 */
#include "viewgroups/file_replace.h"

#include "viewgroups/save_steps.h"

namespace frustum_sync::viewgroups {

void replace_file_content(const std::string& path, const FileContent& content) {
    save_steps(path, content, nullptr);
}

SaveForecast forecast_file_replacement(const std::string& path, std::uint64_t size) {
    // Only the size of the content is asked for.
    class Sized final : public FileContent {
    public:
        explicit Sized(std::uint64_t size) : size_(size) {}
        std::uint64_t size() const override { return size_; }
        void write(ByteSink&) const override {}

    private:
        std::uint64_t size_;
    } content(size);
    SaveForecast forecast;
    // A check that fails throws Failure from here, so the caller then gets no forecast.
    save_steps(path, content, &forecast);
    return forecast;
}

} // namespace frustum_sync::viewgroups
