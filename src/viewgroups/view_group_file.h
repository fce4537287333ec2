// Loading and saving the view-group file.
//
// load_view_group_file reads the file whole as bytes and builds the document:
// UTF-8, UTF-16 (either byte order, with or without byte-order mark), ISO-8859-1,
// US-ASCII and the single-byte sets of text/codepages.h are accepted; internal
// entities and attribute defaults are expanded; nothing external is ever
// fetched. Comments, processing instructions and declarations are dropped;
// the load counts them in a DroppedMarkup when given one.
// Any problem throws Failure naming the file (and the line and column of a
// parse error).
//
// save_view_group_file writes the fixed output form: the declaration
// "<?xml version='1.0' encoding='utf-8'?>", the root element, UTF-8 without
// byte-order mark, every LF written as CR LF, nothing after the root. A file that
// cannot be opened for writing fails before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/byte_source.h"
#include "tree/element.h"

namespace frustum_sync::viewgroups {

// The loaded file: the document owns its root element and the whole tree.
using ViewGroupDocument = tree::Document;

// What the file held that the document does not keep, so that no save writes
// it again. The XML declaration is not counted: every save writes one.
struct DroppedMarkup {
    std::size_t comments = 0; // those in a document type declaration included
    std::size_t processing_instructions = 0;
    bool doctype = false; // a document type declaration
};

// With `bytes_read`, the file's bytes as the load read them are put there too.
ViewGroupDocument load_view_group_file(const std::string& path, DroppedMarkup* dropped = nullptr,
                                       std::string* bytes_read = nullptr);

// The same load from any byte source, read and parsed `piece_size` bytes at a
// time (at most INT_MAX); `expected_size` is how many bytes the source likely
// holds (0 when not known), `source` names the file in diagnostics. The result
// and the failure are the same whatever the piece size.
ViewGroupDocument load_view_group_document(files::ByteSource& bytes, std::uint64_t expected_size,
                                           std::size_t piece_size, const std::string& source,
                                           DroppedMarkup* dropped = nullptr);

// The document held in `bytes`; `source` names the file in diagnostics.
ViewGroupDocument parse_view_group_document(std::string_view bytes, const std::string& source);

void save_view_group_file(const ViewGroupDocument& document, const std::string& path);

// The exact bytes that save_view_group_file writes for `document`.
std::string serialize_view_group_document(const ViewGroupDocument& document);

// How many bytes that is, counted without writing them (the count that sizes
// an in-place rewrite of the file).
std::uint64_t serialized_size(const ViewGroupDocument& document);

} // namespace frustum_sync::viewgroups
