// The general entities that a view-group file declares in its internal subset.
//
// The XML reader expands these entities itself. This table exists for two
// checks that the reader does not make on its own:
//
// - Once a document has an external subset or a parameter-entity reference,
//   the reader lets references to undeclared entities through in attribute
//   values (it drops them silently). The load examines the raw start tags and
//   attribute defaults of such documents and checks every reference in them
//   with check_reference, which follows entities into their replacement text.
// - The reader expands nested entities by recursion, one stack level per
//   nesting level. declare refuses a declaration that would let references
//   nest deeper than kMaxEntityNesting (or refer back to themselves), so no
//   expansion ever runs deep enough to exhaust the stack.
//
// Both return an error message, empty when all is well.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace frustum_sync::viewgroups {

inline constexpr int kMaxEntityNesting = 64;

class EntityTable {
public:
    // Records a general entity; `replacement` is its replacement text, or null
    // for an external entity. Only the first declaration of a name counts.
    std::string declare(std::string_view name, const char* replacement, std::size_t length);

    // Checks one reference "&name;": the name is predefined, or declared as an
    // internal entity whose own references pass this check too.
    std::string check_reference(std::string_view name);

    // Checks every entity reference in `text` (UTF-8 markup or an attribute
    // value; comments, processing instructions and CDATA sections are skipped).
    std::string check_references_in(std::string_view text);

private:
    struct Entity {
        bool internal = false;
        bool checked = false; // its references are known to pass
        int nesting = 1;      // deepest chain of expansions that it starts
        std::vector<std::string> references;
    };

    std::unordered_map<std::string, Entity> entities_;
    // For each name, the declared entities whose replacement text refers to it.
    std::unordered_map<std::string, std::vector<std::string>> referrers_;
};

} // namespace frustum_sync::viewgroups
