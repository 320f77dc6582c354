#!/bin/sh
# Runs the credential-store test inside a private D-Bus session with its own
# new, unlocked GNOME keyring in a throw-away home, so the password round
# trip is checked on machines without a desktop and nothing of the user's
# own keyrings is touched. Usage (under dbus-run-session): keychain_session.sh TEST_BINARY
set -e
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
printf 'corrimeta-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
CORRIMETA_KEYCHAIN_REQUIRED=1 "$1" --gtest_filter='KeychainStore.*'
