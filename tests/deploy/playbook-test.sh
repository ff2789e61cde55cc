#!/usr/bin/env bash
# Runs the deployment playbook with Ansible's local connection against a sandbox
# (QM_SYSROOT): every status, the logs and the record are checked by the playbook; this
# script then checks that the sandbox holds nothing of the product any more.
# Usage: playbook-test.sh SETUP_PROGRAM QMREG PLAYBOOK
set -euo pipefail
setup=$1 qmreg=$2 playbook=$3

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/qm-deploy.XXXXXX")
trap 'rm -rf "$sandbox"' EXIT
root=$sandbox/root
mkdir -p "$root/opt" "$root/usr/local/share/applications" "$root/desktop" "$sandbox/tmp"
mkdir -p "$sandbox/home"
# Ansible keeps its own files below HOME: a home of the sandbox's own keeps them there.
export QM_SYSROOT=$root TMPDIR=$sandbox/tmp HOME=$sandbox/home \
  ANSIBLE_LOCAL_TEMP=$sandbox/ansible/local ANSIBLE_REMOTE_TEMP=$sandbox/ansible/remote
tree() { (cd "$root" && find . -path ./var/lib/qm -prune -o -print | sort); }
before=$(tree)

environment=$(printf '{"deploy_environment": {"QM_SYSROOT": "%s", "TMPDIR": "%s"}}' \
  "$root" "$sandbox/tmp")
ANSIBLE_NOCOLOR=1 ansible-playbook -i localhost, -c local "$playbook" \
  -e deploy_become=false -e "setup_program=$setup" -e "qmreg=$qmreg" \
  -e "install_dir=$root/opt/Veilkeep" -e "log_dir=$sandbox/logs" -e "$environment"

# The registry store's folders and the system tools stay; nothing else may (the folders the
# install made for the menu and the icon theme go with the uninstall).
after=$(tree | grep -v -x \
  -e './var' -e './var/lib' -e './usr/local/libexec' -e './usr/local/libexec/qm' \
  -e './usr/local/libexec/qm/regsvr32.exe' -e './usr/local/libexec/qm/qmbatch')
if [ "$before" != "$after" ]; then
  echo "the sandbox is not as it was before the install:" >&2
  diff <(echo "$before") <(echo "$after") >&2 || true
  exit 1
fi
if [ -n "$(ls -A "$sandbox/tmp")" ]; then
  echo "the temporary folder is not empty:" >&2
  ls -la "$sandbox/tmp" >&2
  exit 1
fi
for log in install reinstall uninstall; do
  [ "$(stat -c %a "$sandbox/logs/$log.log")" = 600 ] || { echo "$log.log is not 0600" >&2; exit 1; }
done
echo "deployed, checked and removed without a trace"
