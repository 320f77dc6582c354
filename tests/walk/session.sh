#!/bin/bash
# Runs COMMAND... on a virtual display of a laptop's size (1280x800) with a
# private D-Bus session and the accessibility bus, as a person's desktop has:
#   tests/walk/session.sh COMMAND...
# Programs started by COMMAND find the bus through the environment exported here.
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  bus=$!
  sleep 1
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
  unset QT_QPA_PLATFORM
  "$@"; rc=$?
  kill $bus 2>/dev/null
  exit $rc' bash "$@"
