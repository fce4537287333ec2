@echo off
rem Shows what a run of frustum-sync in the folder that holds this file would
rem change, with the lines of ViewGroups.xml that would change, and writes
rem nothing. The window stays open until a key is pressed, so that the report
rem can be read; at the end of redirected input it closes at once.
setlocal
pushd "%~dp0" && goto preview
echo.
echo frustum-sync-preview: cannot open the folder "%~dp0"
echo Press a key to close this window.
pause >nul
exit /b 1

:preview
"%~dp0frustum-sync-preview.exe" --diff
set "status=%ERRORLEVEL%"
popd
echo.
echo Nothing was written. Press a key to close this window.
pause >nul
exit /b %status%
