// The update run: the whole life of the program.
//
// main() loads the view-group file, finds the managed view group or creates it
// (update mode or add mode), carries the frustum files of the data folder into
// its views and saves the file. Every failure passes out as Failure; nothing is
// saved then.
#pragma once

namespace frustum_sync {

// The data folder, relative to the working directory.
inline constexpr const char* dataPath = "data/";
// The folder and name of the simulator's view-group file.
inline constexpr const char* viewGroupsPath = "C:/ProgramData/Lockheed Martin/Prepar3D v4/";
inline constexpr const char* viewGroupsFilename = "ViewGroups.xml";

void main();

} // namespace frustum_sync
