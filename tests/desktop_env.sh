# Sourced by whatever a test runs under Wine (tests/wine_test.sh, the process checks): a case
# given a desktop of its own by ctest (the resource "desktops", see scripts/common.sh and
# tests/own_desktop.cmake) runs in that desktop's prefix and on its display.
if [ -n "${CTEST_RESOURCE_GROUP_0_DESKTOPS:-}" ]; then
  qvl_desktop=${CTEST_RESOURCE_GROUP_0_DESKTOPS#id:}
  qvl_desktop=${qvl_desktop%%,*}
  qvl_desktop_prefix="QVL_DESKTOP_${qvl_desktop}_PREFIX"
  qvl_desktop_display="QVL_DESKTOP_${qvl_desktop}_DISPLAY"
  export WINEPREFIX=${!qvl_desktop_prefix:?no prefix for desktop $qvl_desktop}
  export DISPLAY=${!qvl_desktop_display:?no display for desktop $qvl_desktop}
fi

# A host path as the programs under Wine name it (drive Z: is the host's root). Made here,
# not by winepath: a start of Wine can fail on a loaded machine, and winepath then prints
# Wine's error where the path should be.
qvl_win_path() {
  local path
  path=$(realpath -m -s "$1")
  printf 'Z:%s\n' "${path//\//\\}"
}
