// Number reading and number text on typical frustum values, each beside the bare
// standard conversion of the same values.
#include "frustum/numbers.h"
#include "ratio_report.h"

#include <array>
#include <charconv>
#include <string_view>

namespace {

using frustum_sync::frustum::number_text;
using frustum_sync::frustum::read_number;

// The size 7 also fixes the 14 slots of written_values and the item counts below, so a field added
// here needs a new size.
constexpr std::array<std::string_view, 7> kFields = {
    "-35.5", "120", "12.5", "-40.2", "900", "0.0125", "1234567.891",
};

// What the tool writes: each value negated (OffsetPBH) and divided by 1000 (OffsetXYZ).
std::array<double, 2 * kFields.size()> written_values() {
    std::array<double, 2 * kFields.size()> values{};
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        double value = 0;
        std::from_chars(kFields[i].data(), kFields[i].data() + kFields[i].size(), value);
        // Field i fills slots 2i and 2i+1: "-35.5" at index 0 gives 35.5 in slot 0 and -0.0355 in
        // slot 1.
        values[2 * i] = -value;
        values[2 * i + 1] = value / 1000.0;
    }
    return values;
}

void read_numbers(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string_view field : kFields) {
            auto value = read_number(field);
            // Keeps the result observable, or the compiler could drop the conversion being timed.
            benchmark::DoNotOptimize(value);
        }
    }
    // One iteration reads all seven fields, so the count is iterations times 7 and the rate is per
    // number.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(kFields.size()));
}

void read_numbers_floor(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string_view field : kFields) {
            double value = 0;
            // Takes the same fields in the same order as read_numbers, so the two times per
            // iteration compare directly.
            auto result = std::from_chars(field.data(), field.data() + field.size(), value);
            benchmark::DoNotOptimize(result);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(kFields.size()));
}

void number_texts(benchmark::State& state) {
    // Built before the timed loop, so parsing and dividing stay out of the figure.
    const auto values = written_values();
    for (auto _ : state) {
        for (const double value : values) {
            auto text = number_text(value);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(values.size()));
}

void number_texts_floor(benchmark::State& state) {
    const auto values = written_values();
    // The shortest round-trip text of a double needs at most 24 characters, so 32 suffice;
    // to_chars adds no terminating null.
    char buffer[32];
    for (auto _ : state) {
        for (const double value : values) {
            auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
            benchmark::DoNotOptimize(result);
            benchmark::DoNotOptimize(buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(values.size()));
}

BENCHMARK(read_numbers)->Name("read_number");
// The reporter finds a floor by the figure's exact name plus ".floor", so rename both together or
// the ratio line disappears.
BENCHMARK(read_numbers_floor)->Name("read_number.floor");
BENCHMARK(number_texts)->Name("number_text");
BENCHMARK(number_texts_floor)->Name("number_text.floor");

} // namespace

int main(int argc, char** argv) {
    return frustum_sync::bench::run_with_ratios(argc, argv);
}
