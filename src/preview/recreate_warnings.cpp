/*
 * Finds what is lost when an old view group is replaced, and words it as warnings, in two passes.
 * The first walks the old tree and records each loss with its place, next to the view names and
 * ready-made DisplayID warnings. The second needs only that record and the number of frustum files
 * read, which decides the views that are filled again and those that go whole. The lists kept per
 * view run in parallel: index i means the same view in each.
 */
#include "preview/recreate_warnings.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "preview/report_text.h"
#include "text/characters.h"
#include "viewgroups/managed_group.h"

namespace frustum_sync::preview {
namespace {

using tree::Element;
using viewgroups::kDisplayIdTag;
using viewgroups::kFrustumElements;
using viewgroups::kNameTag;
using viewgroups::kViewFrustumTag;
using viewgroups::kViewTag;

// Not a std::string: nothing may allocate before main, where running out of
// memory could not be reported.
constexpr const char* kLead = "warning: starting over drops ";

// A text as a warning quotes it: cut short when long.
std::string quoted_text(std::string_view text) {
    // Counted in characters before escaping, so a text with control characters can come out longer
    // than 40. The dots stand outside the quotes, which tells them from dots in the text itself.
    constexpr std::size_t kShown = 40;
    if (shown_width(text) <= kShown) return in_quotes(text);
    std::size_t cut = 0;
    // Stops at the first byte of the 41st character, so a character of several bytes is never
    // split: for 41 two-byte characters, cut ends at 80.
    for (std::size_t shown = 0; cut < text.size(); ++cut)
        if (!text::is_utf8_continuation(text[cut]) && ++shown > kShown) break;
    return in_quotes(text.substr(0, cut)) + "...";
}

// How a view is named in a warning: by its Name, else by its place.
std::string view_name(const Element& view, std::size_t index) {
    // Both a missing Name and a Name without text lead to the numbered form, such as: number 3
    // (without a name).
    const Element* name = viewgroups::name_of(&view);
    const std::optional<std::string_view> text = name == nullptr ? std::nullopt : name->text();
    if (text) return in_quotes(*text);
    return "number " + std::to_string(index) + " (without a name)";
}

// Notes what `element`, which a new group holds again, drops: its attributes,
// its text unless `text_kept`, the tails of its children, and the children
// that are not `kept`; the kept ones come back in `kept_children`. Each kept
// tag is kept once, its first child of that tag, but for `repeated`, which is
// kept every time.
struct Walker {
    // Not owned: the list must outlive the walker and stay where it is while the walker is used.
    std::vector<Dropped>* out;
    std::string place;

    void note(Dropped::Kind kind, std::string holder, std::string shown) {
        out->push_back({kind, std::move(holder), std::move(shown), place});
    }

    void text(std::optional<std::string_view> text) {
        if (text && !text::is_xml_space(*text)) note(Dropped::Kind::text, "", quoted_text(*text));
    }

    // Looks at one level only; the caller walks the returned children in turn. They point into the
    // old tree and are valid only as long as it is.
    std::vector<const Element*> walk(const Element& element, bool text_kept,
                                     std::initializer_list<std::string_view> kept,
                                     std::string_view repeated = {}) {
        for (const tree::Attribute& attribute : element.attributes())
            note(Dropped::Kind::attribute, "<" + escaped(element.tag()) + ">",
                 escaped(attribute.name->text) + "=" + in_quotes(attribute.value.view()));
        if (!text_kept) text(element.text());
        std::vector<const Element*> kept_children;
        std::vector<std::string_view> seen;
        for (const Element* child : element.children()) {
            // A repeated tag never enters `seen`, so each child with it is kept. Of two Name
            // children under a view, the first is kept and the second is noted as a dropped
            // element.
            bool keep = !repeated.empty() && child->tag() == repeated;
            for (const std::string_view tag : kept) {
                if (keep || child->tag() != tag) continue;
                keep = std::find(seen.begin(), seen.end(), tag) == seen.end();
                if (keep) seen.push_back(tag);
            }
            if (keep)
                kept_children.push_back(child);
            else
                note(Dropped::Kind::element, "", "<" + escaped(child->tag()) + ">");
            // The tail is text of the parent that follows the child, so it is noted for kept and
            // dropped children alike. A dropped child's own content is not walked: it counts as
            // one element.
            text(child->tail());
        }
        return kept_children;
    }
};

} // namespace

// Fills one entry per view in view_names, views, view_dropped and display_id_warnings;
// recreate_warnings indexes them together, so a path that skips one of them would shift the rest.
ReplacedGroup describe_replaced_group(const Element& group) {
    ReplacedGroup described;
    Walker walker{&described.group_dropped,
                  "in the group \"" + std::string(viewgroups::kGroupName) + "\""};
    // The views come back from this walk too but are passed over here, since the loop below
    // handles them. Name is walked with its text kept: only its attributes, child elements and
    // their tails are noted.
    for (const Element* child : walker.walk(group, false, {kNameTag}, kViewTag))
        if (child->tag() == kNameTag) walker.walk(*child, true, {});

    const std::vector<Element*> views = viewgroups::views_of(&group);
    for (std::size_t i = 0; i < views.size(); ++i) {
        const Element& view = *views[i];
        const std::size_t index = i + 1;
        described.view_names.push_back(view_name(view, index));
        described.views.push_back(view_before(view));
        const std::string called = "the view " + described.view_names.back();
        // The pointer into view_dropped is used only within this turn of the loop, before the next
        // emplace_back can move the entries.
        Walker in_view{&described.view_dropped.emplace_back(), "in " + called};
        for (const Element* child :
             in_view.walk(view, false, {kNameTag, kDisplayIdTag, kViewFrustumTag})) {
            if (child->tag() != kViewFrustumTag) {
                in_view.walk(*child, true, {});
                continue;
            }
            for (const Element* frustum :
                 in_view.walk(*child, false,
                              {kFrustumElements[0], kFrustumElements[1], kFrustumElements[2]}))
                in_view.walk(*frustum, true, {});
        }
        const Element* display = viewgroups::display_id_of(&view);
        const std::optional<std::string_view> id =
            display == nullptr ? std::nullopt : display->text();
        std::string& warning = described.display_id_warnings.emplace_back();
        // Compared as text, and an absent value is unequal to any number, so a missing DisplayID,
        // one without text and "02" in the second view all warn. An empty warning marks a match.
        if (id != std::to_string(index))
            warning = "warning: " + called + " has " +
                      (display == nullptr ? "no " + std::string(kDisplayIdTag)
                                          : "the " + std::string(kDisplayIdTag) + " " +
                                                in_quotes(id.value_or(""))) +
                      "; starting over gives view " + std::to_string(index) + " the " +
                      std::string(kDisplayIdTag) + " " + std::to_string(index);
    }
    return described;
}

// The order of the result is fixed: the counted losses, then the DisplayID warnings, then the
// views that go whole.
std::vector<std::string> recreate_warnings(const RunRecord& record) {
    std::vector<std::string> warnings;
    if (!record.replaced) return warnings;
    const ReplacedGroup& group = *record.replaced;
    const std::size_t views = group.view_names.size();
    const std::size_t read = record.files.size();

    // One line per kind, in the order of each kind's first example: the
    // texts, the elements, and the attributes of each element name.
    struct Line {
        // Points into the record, which outlives this function's lines, so the example is not
        // copied.
        const Dropped* first;
        std::size_t count;
    };
    std::vector<Line> lines;
    // In what Walker notes, only attributes carry a holder, so texts share one key and elements
    // another, while attributes of <View> and <Name> are counted apart.
    std::unordered_map<std::string, std::size_t> line_of; // kind and holder -> index
    auto add = [&](const Dropped& dropped) {
        const std::string key = std::to_string(static_cast<int>(dropped.kind)) + dropped.holder;
        // The index stored for a new key is the size before the push, which is the place the new
        // line then takes.
        const auto [at, fresh] = line_of.try_emplace(key, lines.size());
        if (fresh)
            lines.push_back({&dropped, 1});
        else
            ++lines[at->second].count;
    };
    // The group's own losses come first, so where a kind occurs in both, the example is taken from
    // the group.
    for (const Dropped& dropped : group.group_dropped)
        add(dropped);
    // A view that a frustum file fills keeps its place; the views after the
    // last one go whole (below).
    for (std::size_t i = 0; i < views && i < read; ++i)
        for (const Dropped& dropped : group.view_dropped[i])
            add(dropped);
    for (const Line& line : lines) {
        const Dropped& first = *line.first;
        const bool one = line.count == 1;
        std::string what;
        switch (first.kind) {
        case Dropped::Kind::text:
            // The singular holds its own number; the plural starts with a space because the count
            // is put before it below. Three attributes of a view give "3 attributes of <View>, the
            // first ", then the example and its place.
            what = one ? "1 text that is not white space" : " texts that are not white space";
            break;
        case Dropped::Kind::attribute:
            what = one ? "1 attribute of " + first.holder : " attributes of " + first.holder;
            break;
        case Dropped::Kind::element:
            what = one ? "1 element that the new group does not hold"
                       : " elements that the new group does not hold";
            break;
        }
        warnings.push_back(
            kLead + (one ? what + ": " : std::to_string(line.count) + what + ", the first ") +
            first.shown + " " + first.place);
    }
    // Views past the files read get no DisplayID warning, as no new view takes their place.
    for (std::size_t i = 0; i < views && i < read; ++i)
        if (!group.display_id_warnings[i].empty()) warnings.push_back(group.display_id_warnings[i]);
    // With 5 old views and 3 files read, the names from index 3 on are listed, the fourth and
    // fifth view. Beyond five names, listed gives a count instead.
    if (views > read) {
        const std::vector<std::string> dropped(
            group.view_names.begin() + static_cast<std::ptrdiff_t>(read), group.view_names.end());
        warnings.push_back(kLead + std::string(dropped.size() == 1 ? "the view " : "the views ") +
                           listed(dropped, 5) + ": " + std::to_string(read) +
                           (read == 1 ? " frustum file is" : " frustum files are") +
                           " read, so the new group gets " + std::to_string(read) +
                           (read == 1 ? " view" : " views") + " and the old group had " +
                           std::to_string(views));
    }
    return warnings;
}

} // namespace frustum_sync::preview
