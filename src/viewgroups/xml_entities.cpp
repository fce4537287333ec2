/*
 * Keeps a graph of entity references with the longest known chain below each entity. Declaring an
 * entity links it to the names its text uses and carries depths back along referrers_, so
 * declarations may come in any order. The checks then follow the links forward to find undeclared
 * or external entities. That walk has no limit of its own, so the table must not be used for
 * checks once declare has returned an error.
 */
#include "viewgroups/xml_entities.h"

#include <algorithm>

namespace frustum_sync::viewgroups {
namespace {

bool is_predefined(std::string_view name) {
    return name == "amp" || name == "lt" || name == "gt" || name == "apos" || name == "quot";
}

// Calls visit(name) for each general entity reference "&name;" in `text`,
// skipping character references, comments, processing instructions and CDATA
// sections; stops as soon as visit returns false.
template <typename Visit> bool for_each_reference(std::string_view text, Visit visit) {
    std::size_t i = 0;
    // Without a match `i` stays where it is; a section that is never closed takes the rest of the
    // text with it.
    auto skip = [&](std::string_view opener, std::string_view closer) {
        if (text.substr(i, opener.size()) != opener) return false;
        const std::size_t end = text.find(closer, i + opener.size());
        i = end == std::string_view::npos ? text.size() : end + closer.size();
        return true;
    };
    while ((i = text.find_first_of("<&", i)) != std::string_view::npos) {
        if (text[i] == '<') {
            // Other markup is passed by its "<" alone, so references in a tag's attribute values
            // are still visited.
            if (!skip("<!--", "-->") && !skip("<![CDATA[", "]]>") && !skip("<?", "?>")) ++i;
            continue;
        }
        const std::size_t end = text.find(';', i + 1);
        if (end == std::string_view::npos) break; // not well-formed; the reader reports it
        const std::string_view name = text.substr(i + 1, end - i - 1);
        if (!name.empty() && name[0] != '#' && !visit(name)) return false;
        i = end + 1;
    }
    return true;
}

std::string quoted(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    out += name;
    out += '"';
    return out;
}

} // namespace

std::string EntityTable::declare(std::string_view name, const char* replacement,
                                 std::size_t length) {
    std::string key(name);
    if (entities_.count(key) != 0) return {};

    Entity entity;
    entity.internal = replacement != nullptr;
    if (entity.internal) {
        for_each_reference(std::string_view(replacement, length), [&](std::string_view ref) {
            if (!is_predefined(ref)) entity.references.emplace_back(ref);
            return true;
        });
        // unique drops only neighbours, hence the sort. One entry per name keeps `key` from being
        // listed twice under it in referrers_.
        std::sort(entity.references.begin(), entity.references.end());
        entity.references.erase(std::unique(entity.references.begin(), entity.references.end()),
                                entity.references.end());
    }
    // A name not declared yet adds nothing here; its own declaration raises this entity later.
    // References of depth 1 and 3 give depth 4.
    for (const std::string& ref : entity.references) {
        const auto found = entities_.find(ref);
        if (found != entities_.end())
            entity.nesting = std::max(entity.nesting, found->second.nesting + 1);
    }
    const Entity& stored = entities_.emplace(key, std::move(entity)).first->second;
    for (const std::string& ref : stored.references)
        referrers_[ref].push_back(key);

    // The new entity lengthens the chains of the entities declared earlier that
    // refer to it; carry its depth up to them. Every raise is by at least one
    // level and stops past the limit, so this ends even for circular references.
    const std::string too_deep = " nests entity references more than " +
                                 std::to_string(kMaxEntityNesting) +
                                 " levels deep or refers to itself";
    if (stored.nesting > kMaxEntityNesting) return "entity " + quoted(key) + too_deep;
    // The new entity is queued even at depth 1, because its earlier users have not counted it yet:
    // if a refers to b and b comes later, a goes from 1 to 2 here.
    std::vector<std::string> pending{key};
    while (!pending.empty()) {
        const std::string changed = std::move(pending.back());
        pending.pop_back();
        const auto users = referrers_.find(changed);
        if (users == referrers_.end()) continue;
        const int nesting = entities_.at(changed).nesting + 1;
        for (const std::string& user : users->second) {
            Entity& entity_of_user = entities_.at(user);
            // Keeps the deepest chain: a user already this deep needs no change, and neither do
            // the entities above it.
            if (entity_of_user.nesting >= nesting) continue;
            entity_of_user.nesting = nesting;
            if (nesting > kMaxEntityNesting) return "entity " + quoted(user) + too_deep;
            pending.push_back(user);
        }
    }
    return {};
}

std::string EntityTable::check_reference(std::string_view name) {
    if (is_predefined(name)) return {};
    const auto found = entities_.find(std::string(name));
    if (found == entities_.end()) return "undefined entity " + quoted(name);
    Entity& entity = found->second;
    if (!entity.internal) return "reference to external entity " + quoted(name);
    if (entity.checked) return {};
    // Recursion is bounded: declare keeps every chain within kMaxEntityNesting.
    for (const std::string& ref : entity.references) {
        // The message names the inner entity: checking a, whose text uses an undeclared b, reports
        // b.
        std::string error = check_reference(ref);
        if (!error.empty()) return error;
    }
    // Set only on success, so a failed check runs again and can pass once the missing entity is
    // declared. It cannot go stale, since declare ignores a second declaration of the name.
    entity.checked = true;
    return {};
}

std::string EntityTable::check_references_in(std::string_view text) {
    std::string error;
    for_each_reference(text, [&](std::string_view name) {
        error = check_reference(name);
        return error.empty();
    });
    return error;
}

} // namespace frustum_sync::viewgroups
