#include "preview/recreate_warnings.h"

#include <initializer_list>
#include <optional>
#include <string_view>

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

bool is_one_of(std::string_view tag, std::initializer_list<std::string_view> tags) {
    for (const std::string_view kept : tags)
        if (tag == kept) return true;
    return false;
}

std::string attributes_of(const Element& element) {
    std::vector<std::string> shown;
    for (const tree::Attribute& attribute : element.attributes())
        shown.push_back(escaped(attribute.name->text) + "=" + in_quotes(attribute.value.view()));
    return listed(shown, 3);
}

// The tags of `element`'s children that are not among `kept`, each once, as
// <Tag>, in document order.
std::vector<std::string> other_children(const Element& element,
                                        std::initializer_list<std::string_view> kept) {
    std::vector<std::string> tags;
    for (const Element* child : element.children()) {
        if (is_one_of(child->tag(), kept)) continue;
        const std::string tag = "<" + escaped(child->tag()) + ">";
        bool seen = false;
        for (const std::string& known : tags)
            seen = seen || known == tag;
        if (!seen) tags.push_back(tag);
    }
    return tags;
}

// How a view is named in a warning: by its Name, else by its place.
std::string view_name(const Element& view, std::size_t index) {
    const Element* name = viewgroups::name_of(&view);
    const std::optional<std::string_view> text = name == nullptr ? std::nullopt : name->text();
    if (text) return in_quotes(*text);
    return "number " + std::to_string(index) + " (without a name)";
}

} // namespace

ReplacedGroup describe_replaced_group(const Element& group) {
    ReplacedGroup described;
    const std::string lead = "warning: starting over drops ";
    const std::string of_group = " of the group \"" + std::string(viewgroups::kGroupName) + "\"";
    std::vector<std::string>& warnings = described.group_warnings;
    if (!group.attributes().empty())
        warnings.push_back(lead + "the attributes" + of_group + ": " + attributes_of(group));
    if (const std::optional<std::string_view> text = group.text();
        text && !text::is_xml_space(*text))
        warnings.push_back(lead + "the text" + of_group + ": " + in_quotes(*text));
    if (const std::vector<std::string> others = other_children(group, {kNameTag, kViewTag});
        !others.empty())
        warnings.push_back(lead + "the elements " + listed(others, 5) + of_group);

    const std::vector<Element*> views = viewgroups::views_of(&group);
    for (std::size_t i = 0; i < views.size(); ++i) {
        const Element& view = *views[i];
        const std::size_t index = i + 1;
        described.view_names.push_back(view_name(view, index));
        std::vector<std::string>& about = described.view_warnings.emplace_back();
        const std::string called = "the view " + described.view_names.back();
        if (!view.attributes().empty())
            about.push_back(lead + "the attributes of " + called + ": " + attributes_of(view));
        if (const std::vector<std::string> others =
                other_children(view, {kNameTag, kDisplayIdTag, kViewFrustumTag});
            !others.empty())
            about.push_back(lead + "the elements " + listed(others, 5) + " of " + called);
        if (const Element* frustum = viewgroups::view_frustum(&view)) {
            const std::string of_frustum = " of the " + std::string(kViewFrustumTag) + " of ";
            if (!frustum->attributes().empty())
                about.push_back(lead + "the attributes" + of_frustum + called + ": " +
                                attributes_of(*frustum));
            if (const std::vector<std::string> others = other_children(
                    *frustum, {kFrustumElements[0], kFrustumElements[1], kFrustumElements[2]});
                !others.empty())
                about.push_back(lead + "the elements " + listed(others, 5) + of_frustum + called);
        }
        const Element* display = viewgroups::display_id_of(&view);
        const std::optional<std::string_view> id =
            display == nullptr ? std::nullopt : display->text();
        if (id != std::to_string(index))
            about.push_back("warning: " + called + " has " +
                            (display == nullptr ? "no " + std::string(kDisplayIdTag)
                                                : "the " + std::string(kDisplayIdTag) + " " +
                                                      in_quotes(id.value_or(""))) +
                            "; starting over gives view " + std::to_string(index) + " the " +
                            std::string(kDisplayIdTag) + " " + std::to_string(index));
    }
    return described;
}

std::vector<std::string> recreate_warnings(const RunRecord& record) {
    std::vector<std::string> warnings;
    if (!record.replaced) return warnings;
    const ReplacedGroup& group = *record.replaced;
    warnings = group.group_warnings;
    const std::size_t views = group.view_names.size();
    const std::size_t read = record.files.size();
    // A view that a frustum file fills keeps its place; the views after the
    // last one go whole (below).
    for (std::size_t i = 0; i < views && i < read; ++i)
        warnings.insert(warnings.end(), group.view_warnings[i].begin(),
                        group.view_warnings[i].end());
    if (views > read) {
        const std::vector<std::string> dropped(
            group.view_names.begin() + static_cast<std::ptrdiff_t>(read), group.view_names.end());
        warnings.push_back(
            "warning: starting over drops " +
            std::string(dropped.size() == 1 ? "the view " : "the views ") + listed(dropped, 5) +
            ": " + std::to_string(read) + (read == 1 ? " frustum file is" : " frustum files are") +
            " read, so the new group gets " + std::to_string(read) +
            (read == 1 ? " view" : " views") + " and the old group had " + std::to_string(views));
    }
    return warnings;
}

} // namespace frustum_sync::preview
