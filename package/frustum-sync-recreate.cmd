@if exist "%~dp0programs\" goto run
@echo The folder programs\ is not beside this launcher.
@echo Extract all files of the zip into the folder that holds data\.
@pause
@exit /b 1
:run
@"%~dp0programs\frustum-sync-guard.exe" --folder "%~dp0." --recreate --wait %*
