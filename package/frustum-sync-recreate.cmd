@"%~dp0programs\frustum-sync-guard.exe" --folder "%~dp0." --recreate --wait %*
