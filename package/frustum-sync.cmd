@echo off
rem The safe way to run frustum-sync: shows first what a run would change, runs
rem nothing when a run would fail or change nothing, asks before a run whose
rem report has warnings, and keeps copies of ViewGroups.xml in backup\ beside
rem this file before every run that changes it.
rem
rem It works in the folder that holds this file, which must be the folder that
rem holds data\ (the calibration program's output folder). A double-click, "Run
rem as administrator" and a shortcut each start programs in a different folder;
rem this file makes that irrelevant. pushd, unlike cd, also reaches a network
rem folder (\\server\share\...): it lends it a drive letter until popd.
rem
rem frustum-sync-recreate.cmd calls this file with --recreate: the report is
rem then the one of frustum-sync-preview --recreate, and the run is the one of
rem frustum-sync-recreate.exe. Any other argument is ignored.
rem
rem Exit status: 0 the file was already up to date, or was changed; 1 a run
rem would fail, failed, or a copy could not be made; 3 the answer was not yes.
rem
rem The wait for a key (pause) and the question (set /p, not choice, which
rem fails on redirected input) read standard input: at its end, or when it is
rem a file, they return at once, so a run with its input redirected never
rem hangs, and the end of the input answers no.
setlocal
rem The view-group file that the programs change (a test compares this path
rem with the programs' own).
set "viewgroups=C:\ProgramData\Lockheed Martin\Prepar3D v4\ViewGroups.xml"
set "program=frustum-sync"
set "preview_options=--status"
if "%~1"=="--recreate" (
    set "program=frustum-sync-recreate"
    set "preview_options=--recreate --status"
)
pushd "%~dp0" && goto preview
echo.
echo %program%: cannot open the folder "%~dp0"
echo ViewGroups.xml was not changed.
goto wait_and_fail

:preview
rem 1. What a run would do, and the preview's verdict in its exit status.
"%~dp0frustum-sync-preview.exe" %preview_options%
set "verdict=%ERRORLEVEL%"
echo.
if "%verdict%"=="0" goto copies
if "%verdict%"=="4" goto ask
if "%verdict%"=="3" goto up_to_date
rem 2. A run would fail (or the preview could not be started): run nothing.
echo A run would fail, for the reason shown above. Nothing was run.
echo ViewGroups.xml was not changed.
goto wait_and_fail

:up_to_date
rem 3. A run would write the bytes the file already holds.
echo ViewGroups.xml is already up to date: nothing was run and nothing was written.
popd
echo Press a key to close this window.
pause >nul
exit /b 0

:ask
rem 4. Warnings: go on only on y or yes, in any letter case. Delayed expansion
rem keeps an answer holding quotes or other special characters from breaking
rem the comparison; it is on only here, as a "!" in the folder's name would be
rem lost with it.
set "answer="
set /p "answer=The report above has warnings. Change ViewGroups.xml anyway? [y/N] "
echo.
setlocal EnableDelayedExpansion
set "go=no"
if /i "!answer!"=="y" set "go=yes"
if /i "!answer!"=="yes" set "go=yes"
endlocal & set "go=%go%"
if "%go%"=="yes" goto copies
echo Nothing was run: the answer was not yes.
echo ViewGroups.xml was not changed.
popd
exit /b 3

:copies
rem 5. Copies of the file as it is now: ViewGroups.first.xml once, from before
rem the first run that changes it, and ViewGroups.previous.xml before every such
rem run. Each is copied to a .new name first and then moved into place, so that
rem a copy cut short never takes the place of a good one.
rem Each step is checked by its errorlevel and by what is left, not with ||:
rem Wine's cmd runs the command after || even when copy succeeded, and its
rem move of a missing file leaves errorlevel 0.
if not exist "backup\" mkdir "backup" 2>nul
if not exist "backup\" goto no_copy
if exist "backup\ViewGroups.first.xml" goto copy_previous
set "copy=ViewGroups.first.xml"
call :copy
if errorlevel 1 goto no_copy
:copy_previous
set "copy=ViewGroups.previous.xml"
call :copy
if errorlevel 1 goto no_copy

rem 6. The run.
"%~dp0%program%.exe"
if errorlevel 1 goto run_failed
echo ViewGroups.xml was changed as the report above shows. Copies from before:
echo   %~dp0backup\ViewGroups.first.xml (before the first change)
echo   %~dp0backup\ViewGroups.previous.xml (before this run)
popd
echo Press a key to close this window.
pause >nul
exit /b 0

:run_failed
echo.
echo ViewGroups.xml was not changed.
goto wait_and_fail

rem Copies the view-group file to backup\%copy%.new, then moves that into
rem place; errorlevel 1 when either step fails.
:copy
copy /b /y "%viewgroups%" "backup\%copy%.new" >nul 2>&1
if errorlevel 1 exit /b 1
if not exist "backup\%copy%.new" exit /b 1
move /y "backup\%copy%.new" "backup\%copy%" >nul 2>&1
if errorlevel 1 exit /b 1
if exist "backup\%copy%.new" exit /b 1
if not exist "backup\%copy%" exit /b 1
exit /b 0

:no_copy
echo Cannot make a copy of ViewGroups.xml in "%~dp0backup\" (is backup a file,
echo or is the folder read-only?). Nothing was run.
echo ViewGroups.xml was not changed.
goto wait_and_fail

:wait_and_fail
popd 2>nul
echo Press a key to close this window.
pause >nul
exit /b 1
