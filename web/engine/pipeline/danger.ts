// SPDX-License-Identifier: GPL-3.0-or-later
// Commands that deserve a second look: destructive ones (danger check) and ones that
// can send the running text over the network (network caution).

export interface DangerFinding {
  reason: string;
}

export interface DangerRule {
  pattern: RegExp;
  reason: string;
}

const FORCE_PUSH = 'Force push can overwrite remote history';
const DISCARDS_UNSTAGED = 'Discards all unstaged changes';
const PIPES_TO_SHELL = 'Pipes remote content to shell execution';

/** Tested in order; the first rule found anywhere in the command gives the reason. */
export const DANGER_RULES: readonly DangerRule[] = [
  { pattern: /\brm\s+(-[a-zA-Z]*)?.*(-r|-f|--force|--recursive|\*)/, reason: 'Recursive or forced file deletion' },
  { pattern: /\brm\s+-[a-zA-Z]*r[a-zA-Z]*f/, reason: 'rm -rf can permanently delete files' },
  { pattern: /\brm\s+-[a-zA-Z]*f[a-zA-Z]*r/, reason: 'rm -fr can permanently delete files' },
  { pattern: /\brm\s+(-[a-zA-Z]*\s+)*\/(?!tmp\b)/, reason: 'Deleting from root filesystem path' },
  { pattern: /\bsudo\s+rm\b/, reason: 'Elevated file deletion' },
  { pattern: /\bfind\s.*-delete\b/, reason: 'find -delete can bulk-remove files' },
  { pattern: /\bfind\s.*-exec\s+rm\b/, reason: 'find -exec rm can bulk-remove files' },
  { pattern: /\bmkfs\b/, reason: 'Formats a filesystem — destroys all data' },
  { pattern: /\bdd\s+.*of=/, reason: 'dd writes raw data to a device or file' },
  { pattern: />\s*\/dev\/(sda|hda|nvme|disk|vd)/, reason: 'Redirect to raw disk device' },
  { pattern: /\b(shutdown|reboot|halt|poweroff)\b/, reason: 'System power command' },
  { pattern: /\bkill\s+-9\s+-1\b/, reason: 'Kills all user processes' },
  { pattern: /\bkillall\s/, reason: 'Mass process termination' },
  { pattern: /\bpkill\s+-9\b/, reason: 'Force-kills matching processes' },
  { pattern: /\bchmod\s+(-R\s+)?[0-7]*777\b/, reason: 'Sets world-writable permissions' },
  { pattern: /\bchown\s+-R\b/, reason: 'Recursive ownership change' },
  { pattern: /\bchmod\s+-R\b/, reason: 'Recursive permission change' },
  { pattern: /\bgit\s+push\s+.*--force\b/, reason: FORCE_PUSH },
  { pattern: /\bgit\s+push\s+-f\b/, reason: FORCE_PUSH },
  { pattern: /\bgit\s+reset\s+--hard\b/, reason: 'Hard reset discards uncommitted changes' },
  { pattern: /\bgit\s+clean\s+-[a-zA-Z]*f/, reason: 'Removes untracked files' },
  { pattern: /\bgit\s+branch\s+-D\b/, reason: 'Force-deletes a branch' },
  { pattern: /\bgit\s+checkout\s+\.\s*$/, reason: DISCARDS_UNSTAGED },
  { pattern: /\bgit\s+restore\s+\.\s*$/, reason: DISCARDS_UNSTAGED },
  { pattern: /\b(drop|truncate)\s+(database|table|schema|collection)\b/i, reason: 'Drops or truncates database objects' },
  { pattern: /\bDELETE\s+FROM\s+\w+\s*;\s*$/i, reason: 'DELETE without WHERE — removes all rows' },
  { pattern: /\bdb\.\w+\.(drop|remove)\(/i, reason: 'MongoDB drop/remove operation' },
  { pattern: /\bnpm\s+uninstall\s+-g\b/, reason: 'Removes a global npm package' },
  { pattern: /\bpip\s+uninstall\b/, reason: 'Removes a Python package' },
  { pattern: /\bbrew\s+uninstall\b/, reason: 'Removes a Homebrew package' },
  { pattern: /\bdocker\s+(rm|rmi)\s/, reason: 'Removes Docker containers or images' },
  { pattern: /\bdocker\s+system\s+prune\b/, reason: 'Prunes unused Docker resources' },
  { pattern: /\bdocker\s+volume\s+rm\b/, reason: 'Removes Docker volumes (data loss)' },
  { pattern: /\bkubectl\s+delete\b/, reason: 'Deletes Kubernetes resources' },
  { pattern: /\bcurl\s[^|]*\|\s*(sudo\s+)?(ba|z)?sh\s*(-[silSL]\s*)*(\||;|$)/, reason: PIPES_TO_SHELL },
  { pattern: /\bwget\s[^|]*\|\s*(sudo\s+)?(ba|z)?sh\s*(-[silSL]\s*)*(\||;|$)/, reason: PIPES_TO_SHELL },
  { pattern: /\bcurl\s[^|]*\|\s*(sudo\s+)?python[0-9]*(\b(?!\s+-(?:m|c)\b))/, reason: 'Pipes remote content to Python execution' },
  { pattern: /\beval\s*\(/, reason: 'eval() executes arbitrary code' },
  { pattern: /:\(\)\s*\{\s*:\|:&\s*\}\s*;/, reason: 'Fork bomb — crashes the system' },
  { pattern: /\bmv\s+.*\s+\/dev\/null\b/, reason: 'Moves files to /dev/null (permanent loss)' },
  { pattern: />\s*\/etc\//, reason: 'Overwrites system configuration' },
  { pattern: /\blaunchctl\s+(unload|remove)\b/, reason: 'Removes a macOS system service' },
  { pattern: /\bsystemctl\s+(disable|mask|stop)\b/, reason: 'Disables or stops a Linux service' },
];

const SUDO = /\bsudo\s/;
const SUDO_READ_ONLY =
  /\bsudo\s+(cat|ls|less|head|tail|grep|find|which|whoami|id|ps|top|df|du|mount|lsof|stat|file|wc|sort|uniq|diff)\b/;
// An output redirection that is not part of ">>" or "|>", and its target.
const REDIRECT = /(?<![>|])>\s*([^\s>|&]+)/;
const SYSTEM_FILE = /^\/(etc|usr|bin|sbin|lib|boot|sys|proc)\//;
const DOTFILE = /\/\.(bash|zsh|fish|profile|gitconfig|ssh)/;
const UNSET_FUNCTIONS = /\bunset\s+-f\b/;
const CLEAR_ENVIRONMENT = /\benv\s+-i\b/;

function sudoRule(command: string): string | null {
  return SUDO.test(command) && !SUDO_READ_ONLY.test(command) ? 'Runs with elevated (sudo) privileges' : null;
}

function redirectRule(command: string): string | null {
  const target = REDIRECT.exec(command)?.[1];
  if (target === undefined) return null;
  if (SYSTEM_FILE.test(target)) return 'Overwrites a system file';
  if (DOTFILE.test(target)) return 'Overwrites a shell/config dotfile';
  return null;
}

function environmentRule(command: string): string | null {
  if (UNSET_FUNCTIONS.test(command)) return 'Unsets shell functions';
  if (CLEAR_ENVIRONMENT.test(command)) return 'Clears the environment';
  return null;
}

/** Why the command looks destructive, or null when nothing flags it. */
export function dangerCheck(command: string): DangerFinding | null {
  const trimmed = command.trim();
  if (trimmed === '') return null;
  const rule = DANGER_RULES.find(({ pattern }) => pattern.test(trimmed));
  const reason = rule?.reason ?? sudoRule(trimmed) ?? redirectRule(trimmed) ?? environmentRule(trimmed);
  return reason === null ? null : { reason };
}

const CURL_OR_WGET = /\b(curl|wget)\b/;
const WEB_ADDRESS = /https?:\/\//i;
const DATA_FROM_STDIN = /(^|[\s=])@-(?=$|\s)/;
const POSTS = /(-X\s*(POST|PUT)\b|--post-data|--post-file)/i;
const NETCAT_TO_HOST = /\b(nc|ncat)\s+(?!-[a-zA-Z]*l[a-zA-Z]*\b)\S[^\n]*\s\d{1,5}\b/;

export const NETWORK_CAUTION_NOTE = 'This command can send your text over the network — review it.';

/** True when the command can send the running text over the network. It only earns a note. */
export function networkCaution(command: string): boolean {
  const trimmed = command.trim();
  if (trimmed === '') return false;
  const uploads =
    CURL_OR_WGET.test(trimmed) && WEB_ADDRESS.test(trimmed) && (DATA_FROM_STDIN.test(trimmed) || POSTS.test(trimmed));
  return uploads || NETCAT_TO_HOST.test(trimmed);
}
