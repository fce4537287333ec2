// Load and save of a large view-group file (about 20 MB, indented, many groups
// and views with attributes and texts), each beside its floor: a bare expat parse
// of the same bytes (a parser with no handlers), and one copy of as many bytes
// as the save produces.
#include "viewgroups/view_group_file.h"

#include "ratio_report.h"
#include "rig_text.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

namespace viewgroups = frustum_sync::viewgroups;

constexpr std::size_t kFileBytes = 20u << 20;

const std::string& file_bytes() {
    static const std::string bytes = frustum_sync::bench::view_group_text(kFileBytes, 8);
    return bytes;
}

void load(benchmark::State& state) {
    const std::string& bytes = file_bytes();
    for (auto _ : state) {
        viewgroups::ViewGroupDocument document =
            viewgroups::parse_view_group_document(bytes, "ViewGroups.xml");
        benchmark::DoNotOptimize(document.root());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(bytes.size()));
}

void load_floor(benchmark::State& state) {
    const std::string& bytes = file_bytes();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        const XML_Status status =
            XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
        if (status != XML_STATUS_OK) state.SkipWithError("the bare parse failed");
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(bytes.size()));
}

const viewgroups::ViewGroupDocument& loaded_document() {
    static const viewgroups::ViewGroupDocument document =
        viewgroups::parse_view_group_document(file_bytes(), "ViewGroups.xml");
    return document;
}

void save(benchmark::State& state) {
    const viewgroups::ViewGroupDocument& document = loaded_document();
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out = viewgroups::serialize_view_group_document(document);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(size));
}

// Writing the same bytes into a new string of that size: what any save has to do.
void save_floor(benchmark::State& state) {
    const std::string serialized = viewgroups::serialize_view_group_document(loaded_document());
    for (auto _ : state) {
        std::string out;
        out.reserve(serialized.size());
        out.append(serialized);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(serialized.size()));
}

BENCHMARK(load)->Name("load")->Unit(benchmark::kMillisecond);
BENCHMARK(load_floor)->Name("load.floor")->Unit(benchmark::kMillisecond);
BENCHMARK(save)->Name("save")->Unit(benchmark::kMillisecond);
BENCHMARK(save_floor)->Name("save.floor")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return frustum_sync::bench::run_with_ratios(argc, argv);
}
