// The update run: the whole life of the program.
//
// main() loads the view-group file, finds the managed view group or creates it
// (update mode or add mode), carries the frustum files of the data folder into
// its views and saves the file. Every failure passes out as Failure; nothing is
// saved then.
//
// The run comes in two steps, so that another program can show what a run would
// write without saving it: build_new_document does everything up to the save,
// and main() saves what it built.
//
// Starting over (frustum-sync-recreate) is the same run with one difference: a
// managed group that is there is replaced, in its place, by a new one that is
// then filled exactly as a first run fills the group it creates. frustum-sync
// itself never removes or moves the managed group.
#pragma once

#include <string>

#include "run/run_observer.h"
#include "viewgroups/view_group_file.h"

namespace frustum_sync {

// The data folder, relative to the working directory.
inline constexpr const char* dataPath = "data/";
// The folder and name of the simulator's view-group file.
inline constexpr const char* viewGroupsPath = "C:/ProgramData/Lockheed Martin/Prepar3D v4/";
inline constexpr const char* viewGroupsFilename = "ViewGroups.xml";

// The path of the view-group file: the folder and the name, joined as they are.
std::string view_groups_file_path();

// What a run does with a managed group that is there.
enum class ExistingGroup {
    update,   // frustum-sync: rewrites its views' frustums
    recreate, // frustum-sync-recreate: replaces it by a new group, filled as a first run fills it
};

// What a run would save, and the mode it took.
struct NewDocument {
    viewgroups::ViewGroupDocument document;
    tree::Element* group = nullptr; // the managed group in `document`, as the run left it
    bool overwrite = false;         // update mode: the managed group was there
    // What the file held that the saved form does not keep.
    viewgroups::DroppedMarkup dropped;
};

// Loads the view-group file and carries the frustum files into it, in memory.
// An `observer`, when given, is told each step as it is taken (run_observer.h).
NewDocument build_new_document(RunObserver* observer = nullptr,
                               ExistingGroup existing = ExistingGroup::update);

// The whole run: builds the new document and saves it.
void main(ExistingGroup existing = ExistingGroup::update);

} // namespace frustum_sync
