@echo off
rem Starts the managed view group over: frustum-sync-recreate.exe replaces it
rem with a new group built from the frustum files in data\, as a first run
rem builds it. The run is guarded exactly like frustum-sync.cmd's (the report,
rem here of frustum-sync-preview --recreate, the question when it warns, the
rem copies in backup\), which this file calls to do it.
call "%~dp0frustum-sync.cmd" --recreate
exit /b %ERRORLEVEL%
