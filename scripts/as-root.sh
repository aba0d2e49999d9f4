# Sourced by the scripts that install or fetch with apt: sets `sudo` to how they run a command as
# root, "" when they are root, "sudo" when sudo works without asking, and "none" when neither
# (they then say what to run as root instead of asking for a password).
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo="sudo"
else
  sudo=none
fi
