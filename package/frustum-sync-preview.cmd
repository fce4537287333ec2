@"%~dp0programs\frustum-sync-preview.exe" --folder "%~dp0." --diff --wait %*
