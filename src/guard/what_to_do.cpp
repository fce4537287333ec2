/*
 * Finds the advice for a failure message by comparing the message with a table of patterns in
 * which "*" stands for any run of characters, even an empty one. Every pattern is tried, and the
 * matching one with the most fixed characters wins, so a precise row beats a general one wherever
 * it stands in the table. The result is a view of text in the table and the search allocates
 * nothing, which lets the program entry use it after memory has run out.
 */
#include "guard/what_to_do.h"

namespace frustum_sync::guard {
namespace {

// Each row pairs one or more patterns with the advice they share. The patterns repeat the wording
// of the messages, so a message reworded elsewhere loses its advice until its pattern follows. A
// pattern that does not end in "*" matches only when the message ends there too. Neighbouring
// literals without a comma join into one pattern, so the comma between two patterns of a row
// matters.
constexpr Trouble kTroubles[] = {
    {{"*cannot list the data folder *"},
     "The package belongs in the folder that holds data\\ (the calibration program's output "
     "folder): extract all files of the zip there and start frustum-sync.cmd there."},
    {{"*ViewGroups.xml: cannot open the file for reading: *"},
     "Start Prepar3D v4 once so that it writes the file; check the file's permissions. "
     "frustum-sync works only with Prepar3D v4's file."},
    {{"*ViewGroups.xml:*:*: *"},
     "Correct the file at that line and column, or put back a copy with "
     "frustum-sync-restore.cmd."},
    {{"*ViewGroups.xml:*:*: the attribute values that the document type declaration gives by "
      "default add more than *"},
     "Put back a file that Prepar3D wrote, or remove the declaration."},
    {{"*ViewGroups.xml: the file is empty"},
     "Put back a copy with frustum-sync-restore.cmd, or let Prepar3D write the file again."},
    {{"*ViewGroups.xml: the file holds no XML element (only white space, comments or "
      "declarations)"},
     "Put back a copy with frustum-sync-restore.cmd, or let Prepar3D write the file again."},
    {{"*ViewGroups.xml:*:*: the file is not XML: an XML file starts with \"<\", this one with *"},
     "Put back a copy with frustum-sync-restore.cmd, or let Prepar3D write the file again."},
    {{"*ViewGroups.xml: the file is saved as UTF-16 (*), but its XML declaration says "
      "encoding=\"utf-8\"*"},
     "Open it in Notepad and save it again with the encoding UTF-8 (File > Save As, "
     "Encoding: UTF-8)."},
    {{"the view-group file has no <ViewGroups.ViewGroupSet> element directly under its root "
      "element*"},
     "Put back a file that Prepar3D wrote."},
    {{"the view-group file has a <ViewGroup> without a <Name> in <ViewGroups.ViewGroupSet>*"},
     "Give the group a <Name>, or delete it."},
    {{"cannot create the view group \"QuarnViewGroup\": *"},
     "Put back a file that Prepar3D wrote."},
    {{"the view group \"QuarnViewGroup\" has a <View> without a <Name>*",
      "the view \"*\" has no <ViewFrustum>*",
      "*frustum_*.csv: the view has no * element to receive the values*"},
     "Start over with frustum-sync-recreate.cmd (the guide's \"Starting over\")."},
    {{"*frustum_*.csv: the value \"*\" (value * of the values record, line *) is not a number*"},
     "Correct the value (a plain -, a decimal point, not comma), or run the calibration "
     "again."},
    {{"*frustum_*.csv: the value \"*\" (*) is not a number: the file looks like it was saved as "
      "UTF-8, where *"},
     "In Notepad, File > Save As with the encoding ANSI, and correct the value to a plain -; or "
     "run the calibration again."},
    {{"*frustum_*.csv: the values line (line *) holds * values; ten values separated by ';' are "
      "needed*"},
     "Separate the ten values with ;."},
    {{"*frustum_*.csv: the file is empty; *",
      "*frustum_*.csv: the file ends after its header line*"},
     "Run the calibration again."},
    {{"*frustum_*.csv: the value \"*\" (value * of the values record, *) holds the character U+*, "
      "which the view-group file cannot hold*"},
     "Remove the character from the file."},
    {{"*frustum_*.csv: line *, column *: the byte 0x* is not defined in the code page *",
      "*frustum_*.csv: line *, column *: a NUL character is not allowed in a frustum file*"},
     "Save the file as ANSI text."},
    {{"*frustum_*.csv: the file looks like it was saved as UTF-16 (*); save it as * text "
      "instead*"},
     "Save it again as ANSI text (\"CSV\" rather than \"Unicode text\"), or run the calibration "
     "again."},
    {{"*frustum_*.csv: the file looks like it was saved as UTF-8 (*); save it as * text "
      "instead, the code page this system reads frustum files in: *"},
     "In Notepad, File > Save As with the encoding ANSI, or run the calibration again."},
    {{"*frustum_*.csv: the code page * is not supported*"},
     "Choose another language for non-Unicode programs in the Windows region settings."},
    {{"*frustum_*.csv: line * holds a field of more than 131072 characters*"},
     "Replace it with the calibration program's file."},
    {{"*frustum_*.csv: cannot find out whether the file is there: *"},
     "Give the user read access to data\\ and its files; check the network connection; replace "
     "the link by the file."},
    {{"*frustum_*.csv: cannot open the file for reading: *",
      "*frustum_*.csv: cannot read the file: *"},
     "Close the simulator, or the program that holds the file, and run it again; rename a "
     "folder that has the frustum file's name; check the file's permissions."},
    {{"*ViewGroups.xml: cannot open the file for writing: *"},
     "Close the simulator, or the program that holds the file, and run it again; clear the "
     "file's read-only attribute; check its permissions."},
    {{"*ViewGroups.xml: cannot write the file*",
      "*ViewGroups.xml: cannot make a temporary file beside it*",
      "*ViewGroups.xml: cannot replace the file*"},
     "Free disk space; close the simulator, or the program that holds the file, and run it "
     "again."},
    {{"*not enough memory"}, "Close other programs and run it again."},
};

// How many characters of `pattern` are fixed text.
std::size_t fixed_length(std::string_view pattern) {
    std::size_t fixed = 0;
    // The comparison adds 1 for a fixed character and 0 for a star: "*not enough memory" counts
    // 17. Spaces and punctuation count as well.
    for (const char c : pattern)
        fixed += c != '*';
    return fixed;
}

} // namespace

// The span refers to the table itself, which lasts as long as the program, so a caller may keep
// it.
std::span<const Trouble> troubles() {
    return kTroubles;
}

// Tells whether the pattern covers the whole message, by one pass with a way back to the latest
// star. With "*ab" and "aab", the star first takes nothing and "a" matches; "b" then fails against
// the second "a", so the star takes the first "a" and "ab" matches the rest.
bool matches(std::string_view pattern, std::string_view message) {
    // Each "*" takes as little as it can; on a mismatch the last one takes
    // one character more.
    std::size_t p = 0, m = 0;
    // npos means that no star has been met yet; resume is where the text after the latest star was
    // last tried.
    std::size_t star = std::string_view::npos, resume = 0;
    while (m < message.size()) {
        // The star is tested before the plain comparison, so a "*" in the pattern is a wildcard
        // even when the message has a "*" at that place.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = m;
        } else if (p < pattern.size() && pattern[p] == message[m]) {
            ++p;
            ++m;
        } else if (star != std::string_view::npos) {
            // Going back to the latest star is enough: the parts before it matched at their
            // earliest place, which leaves the most text for what follows. This also runs when the
            // pattern is used up but the message is not, so a fixed ending is sought again further
            // on.
            p = star + 1;
            m = ++resume;
        } else {
            // Without a star to stretch, the mismatch is final. This ties a pattern that begins
            // with fixed text to the start of the message.
            return false;
        }
    }
    // The message is used up, so stars left over match nothing at all; any fixed character left
    // over means that the message ended too early.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::optional<std::string_view> what_to_do(std::string_view message) {
    // A null best lets the first match in whatever its count. After that only a higher count
    // replaces it, so of two equal ones the earlier stays. Empty patterns are passed over, since
    // one would match an empty message.
    const Trouble* best = nullptr;
    std::size_t best_fixed = 0;
    for (const Trouble& trouble : kTroubles)
        for (const std::string_view pattern : trouble.messages)
            if (!pattern.empty() && matches(pattern, message) &&
                (best == nullptr || fixed_length(pattern) > best_fixed)) {
                // For a message such as "ViewGroups.xml:3:1: the file is not XML: an XML file
                // starts with "<", this one with x", the general pattern for a line and column
                // matches first with 18 fixed characters; the pattern for a file that is not XML
                // then replaces it with 82.
                best = &trouble;
                best_fixed = fixed_length(pattern);
            }
    // No match is an ordinary outcome: the callers then write the diagnostic without a line of
    // advice.
    if (best == nullptr) return std::nullopt;
    return best->what_to_do;
}

} // namespace frustum_sync::guard
