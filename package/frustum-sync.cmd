@echo off
rem Starts frustum-sync.exe in the folder that holds this file, which must be
rem the folder that holds data\ (the calibration program's output folder).
rem A double-click, "Run as administrator" and a shortcut each start programs
rem in a different folder; this file makes that irrelevant. pushd, unlike cd,
rem also reaches a network folder (\\server\share\...): it lends it a drive
rem letter until popd. When the run fails, the window stays open until a key
rem is pressed, so that the message can be read.
setlocal
pushd "%~dp0" && goto run
echo.
echo frustum-sync.cmd: cannot open the folder "%~dp0"
echo Press a key to close this window.
pause >nul
exit /b 1

:run
"%~dp0frustum-sync.exe"
set "status=%ERRORLEVEL%"
popd
if "%status%"=="0" (
    echo frustum-sync: ViewGroups.xml is up to date.
    exit /b 0
)
echo.
echo ViewGroups.xml was not changed. Press a key to close this window.
pause >nul
exit /b %status%
