# SPDX-License-Identifier: GPL-3.0-or-later
"""Setting up a model in the real settings window, then using it from the panel: fake
OpenAI-compatible, Anthropic-compatible, Ollama and LM Studio servers on 127.0.0.1 answer only
their real paths, with and without a key; base URLs are typed with and without /v1; keys go to
the keyring through the window, and nothing is edited by hand.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/model --pattern 'test_*.py'
"""

import json
import os
import socket
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from fake_models import FakeModelServer, port_is_free  # noqa: E402
from harness import APP_ID, SETTINGS_TITLE, Quillet, Target, active_window, eventually, press  # noqa: E402

GOOD_KEY = "sk-e2e-good-key"
WRONG_KEY = "sk-e2e-wrong-key"
ANSWER = "The quick brown fox jumps over the lazy dog."
LMSTUDIO_PORT = 1234


# Page helpers for the settings window: fields are changed the way typing does (an input event,
# then leaving the field), buttons are clicked.
HELPERS = """
const $ = (selector) => {
  const element = document.querySelector(selector);
  if (!element) throw new Error('nothing matches ' + selector);
  return element;
};
const button = (scope, text) => {
  const found = [...document.querySelectorAll(scope + ' button')].find((b) => b.textContent.trim().startsWith(text));
  if (!found) throw new Error('no button ' + text + ' in ' + scope);
  return found;
};
const type = (selector, value) => {
  const field = $(selector);
  field.dispatchEvent(new FocusEvent('focus'));
  field.value = value;
  field.dispatchEvent(new Event('input', {bubbles: true}));
};
const leave = (selector) => $(selector).dispatchEvent(new FocusEvent('blur'));
const text = (selector) => document.querySelector(selector)?.textContent.trim() ?? null;
const options = () => [...document.querySelectorAll('[role=listbox] [role=option]')]
  .filter((o) => o.getBoundingClientRect().height > 0).map((o) => o.textContent.trim());
const pick = (name) => {
  const o = [...document.querySelectorAll('[role=option]')].find((o) => o.textContent.trim() === name);
  if (!o) throw new Error('no option ' + name);
  o.dispatchEvent(new MouseEvent('mousedown', {bubbles: true}));
  o.click();
};
"""


def run_quiet(*command):
    return subprocess.run(command, capture_output=True, text=True).stdout.strip()


def keyring_lookup(account):
    """The stored secret of an account, read back through the Secret Service; None without one."""
    found = subprocess.run(["secret-tool", "lookup", "service", "quillet", "account", account],
                           capture_output=True, text=True)
    return found.stdout if found.returncode == 0 else None




def free_port():
    """A loopback port nobody listens on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class ModelSettingsTest(unittest.TestCase):
    def setUp(self):
        self.servers = []
        self.target = Target("teh quick brown fox jump over lazy dog")
        self.quillet = Quillet({"defaultTemplateId": "fix"})
        self.config_path = Path(os.environ["XDG_CONFIG_HOME"]) / APP_ID / "config.json"

    def tearDown(self):
        self.quillet.stop()
        self.target.quit()
        for server in self.servers:
            server.stop()
        for account in ("openai-compat", "anthropic-compat"):
            subprocess.run(["secret-tool", "clear", "service", "quillet", "account", account], check=False)

    def serve(self, *args, **kwargs):
        server = FakeModelServer(*args, answer=ANSWER, **kwargs)
        self.servers.append(server)
        return server

    def settings(self, body):
        return self.quillet.script(HELPERS + body, window=SETTINGS_TITLE)

    def settings_value(self, expression):
        return self.settings(f"return {expression}")

    def stored_config(self):
        return json.loads(self.config_path.read_text())

    def open_pane(self, provider, label):
        if not run_quiet("xdotool", "search", "--name", f"^{SETTINGS_TITLE}$"):
            self.quillet.open_settings()
            self.settings("button('nav', 'Model').click(); return true")
            eventually(lambda: self.settings_value(f"!!document.querySelector('.card[data-provider=\"{provider}\"]')"),
                       what="the provider grid")
        if self.settings_value("text('#provider-detail-heading')") != label:
            self.settings(f"$('.card[data-provider=\"{provider}\"]').click(); return true")
        eventually(lambda: self.settings_value("text('#provider-detail-heading')") == label, what=f"the {label} pane")
        # The stored key is read first; fields typed meanwhile would be listed twice.
        eventually(lambda: self.settings_value(f"document.querySelector('#provider-key-{provider}')?.placeholder !== 'Loading…'"),
                   what="the stored key read")

    def fill(self, field, value):
        self.settings(f"type({json.dumps(field)}, {json.dumps(value)}); leave({json.dumps(field)}); return true")

    def listed(self, models):
        eventually(lambda: self.settings_value("options()") == models, what=f"the listed models {models}")

    def model_note(self, provider):
        return self.settings_value(f"text('#provider-model-note-{provider}')")

    def use_as_primary(self, model, label):
        self.settings(f"pick({json.dumps(model)}); return true")
        self.settings("$('.use-row [data-use=primary]').click(); return true")
        eventually(lambda: self.settings_value("text('.slot[data-slot=primary] .slot-value')") == f"{label} · {model}",
                   what="the primary slot")

    def slot_test_line(self, slot="primary"):
        self.settings(f"button('.slot[data-slot={slot}]', 'Test').click(); return true")
        line = f"text('.slot[data-slot={slot}] .test-line')"
        eventually(lambda: self.settings_value(line) not in (None, ""), what="the test's result line")
        return self.settings_value(line)

    def transform_in_target(self):
        """Closes the window as a user would, then runs the default template on the target's text."""
        self.settings("await window.webkit.messageHandlers.quillet.postMessage("
                      "JSON.stringify({kind: 'service', name: 'window.close', args: {}})); return true")
        eventually(lambda: not run_quiet("xdotool", "search", "--name", f"^{SETTINGS_TITLE}$"),
                   what="the settings window to close")
        text = self.target.text()
        self.target.select(0, len(text))
        self.target.focus()
        gen = self.quillet.summon()
        self.assertEqual(self.quillet.event("quillet://selection-ready", gen)["selection"], text)
        eventually(lambda: self.quillet.script("return document.querySelector('textarea.input').value") == text,
                   what="the selection in the panel's input")
        panel = self.quillet.panel_window()
        eventually(lambda: active_window() == panel, what="the panel to have the keyboard")
        press("Return")
        eventually(lambda: self.quillet.script("return document.querySelector('.result .text')?.textContent") == ANSWER,
                   what="the model's answer in the panel")
        return text

    def test_a_keyless_server_typed_with_v1_lists_at_once_becomes_primary_tests_and_transforms(self):
        server = self.serve("openai")
        base = f"{server.url}/v1"
        self.open_pane("openai-compat", "OpenAI Compatible")
        self.fill("#provider-base-openai-compat", base)
        self.assertEqual(self.settings_value("text('#provider-base-hint-openai-compat')"),
                         f"Calls {base}/chat/completions")
        # Listed in plain sight as soon as the field is left: no focus, no key press.
        self.listed(["fake-model", "fake-model-large"])
        self.assertIsNone(self.model_note("openai-compat"))
        self.use_as_primary("fake-model-large", "OpenAI Compatible")
        self.assertEqual(self.slot_test_line(), "ok")

        eventually(lambda: self.stored_config().get("primary") == {"provider": "openai-compat", "model": "fake-model-large"},
                   what="the primary model in config.json")
        self.assertEqual(self.stored_config()["providerConfigs"]["openai-compat"], {"baseUrl": base, "model": "fake-model-large"})
        self.assertIsNone(keyring_lookup("openai-compat"))

        text = self.transform_in_target()
        self.assertEqual([(r["method"], r["path"]) for r in server.requests],
                         [("GET", "/v1/models"), ("POST", "/v1/chat/completions"), ("POST", "/v1/chat/completions")])
        self.assertEqual({r["auth"] for r in server.requests}, {None})
        chat = server.chats()[-1]
        self.assertEqual(chat["body"]["model"], "fake-model-large")
        self.assertEqual(chat["body"]["messages"][-1]["content"], text)

    def test_a_keyed_openai_compatible_server_typed_without_v1_and_its_key_in_the_keyring(self):
        server = self.serve("openai", key=GOOD_KEY)
        self.open_pane("openai-compat", "OpenAI Compatible")
        self.fill("#provider-key-openai-compat", GOOD_KEY)
        eventually(lambda: keyring_lookup("openai-compat") == GOOD_KEY, what="the key in the keyring")
        self.fill("#provider-base-openai-compat", server.url + "/")
        self.listed(["fake-model", "fake-model-large"])
        self.use_as_primary("fake-model", "OpenAI Compatible")
        self.assertEqual(self.slot_test_line(), "ok")
        self.assertNotIn(GOOD_KEY, self.config_path.read_text())
        self.transform_in_target()
        self.assertEqual({r["path"] for r in server.requests}, {"/v1/models", "/v1/chat/completions"})
        self.assertEqual({r["auth"] for r in server.requests}, {f"Bearer {GOOD_KEY}"})

    def test_anthropic_compatible_servers_with_and_without_a_key(self):
        for key, base_tail in ((GOOD_KEY, "/v1/"), (None, "")):
            with self.subTest(key=key, base=base_tail):
                server = self.serve("anthropic", key=key, models=("claude-local",))
                self.open_pane("anthropic-compat", "Anthropic Compatible")
                if key:
                    self.fill("#provider-key-anthropic-compat", key)
                    eventually(lambda: keyring_lookup("anthropic-compat") == key, what="the key in the keyring")
                else:
                    self.settings("$('[aria-label=\"Delete key\"]').click(); return true")
                    eventually(lambda: keyring_lookup("anthropic-compat") is None, what="the key deleted")
                self.fill("#provider-base-anthropic-compat", server.url + base_tail)
                self.listed(["claude-local"])
                if self.settings_value("text('.slot[data-slot=primary] .slot-value')") != "Anthropic Compatible · claude-local":
                    self.use_as_primary("claude-local", "Anthropic Compatible")
                self.assertEqual(self.slot_test_line(), "ok")
                self.assertEqual([(r["method"], r["path"]) for r in server.requests],
                                 [("GET", "/v1/models"), ("POST", "/v1/messages")])
                self.assertEqual({r["x-api-key"] for r in server.requests}, {key})
                self.assertEqual({r["anthropic-version"] for r in server.requests}, {"2023-06-01"})

    def test_each_failure_names_its_cause_and_the_address(self):
        server = self.serve("openai", key=GOOD_KEY)
        base = f"{server.url}/v1"
        self.open_pane("openai-compat", "OpenAI Compatible")

        self.fill("#provider-base-openai-compat", base)
        eventually(lambda: self.model_note("openai-compat") ==
                   f"The server wants an API key — HTTP 401 from {base}/models: “Missing API key”. Enter its key.",
                   what="the missing key named")

        self.fill("#provider-key-openai-compat", WRONG_KEY)
        eventually(lambda: keyring_lookup("openai-compat") == WRONG_KEY, what="the wrong key in the keyring")
        self.settings("$('[aria-label=\"Refresh models\"]').click(); return true")
        eventually(lambda: self.model_note("openai-compat") ==
                   f"Key rejected — HTTP 401 from {base}/models: “Incorrect API key provided”. Check the API key.",
                   what="the wrong key named")

        self.fill("#provider-base-openai-compat", f"{server.url}/api")
        eventually(lambda: self.model_note("openai-compat") ==
                   f"Unexpected answer — HTTP 404 from {server.url}/api/v1/models: "
                   "“Unknown request URL: GET /api/v1/models”. Check the base URL.",
                   what="the wrong path named")

        closed = f"http://127.0.0.1:{free_port()}/v1"
        self.fill("#provider-base-openai-compat", closed)
        eventually(lambda: (self.model_note("openai-compat") or "").startswith(f"Couldn't reach {closed}/models — "),
                   what="the unreachable server named")
        self.assertTrue(self.model_note("openai-compat").endswith("Is the server running, and the address right?"))

        # A model typed by hand, the server back, the key still wrong: Test names the chat address.
        self.fill("#provider-base-openai-compat", base)
        self.settings("type('#provider-model-openai-compat', 'typed-model'); leave('#provider-model-openai-compat');"
                      "return true")
        self.settings("$('.use-row [data-use=primary]').click(); return true")
        eventually(lambda: self.settings_value("text('.slot[data-slot=primary] .slot-value')")
                   == "OpenAI Compatible · typed-model", what="the typed model as primary")
        self.assertEqual(self.slot_test_line(), f"Key rejected — HTTP 401 from {base}/chat/completions: "
                                           "“Incorrect API key provided”. Check the API key.")
        shown = self.settings_value("document.querySelector('.section').innerText")
        self.assertNotIn(WRONG_KEY, shown)

    def test_local_runtimes_list_from_their_default_port_or_a_typed_one(self):
        ollama = self.serve("ollama", models=("llama3:8b",))
        self.open_pane("ollama", "Ollama (Local)")
        self.fill("#provider-base-ollama", f"{ollama.url}/v1")
        self.listed(["llama3:8b"])
        self.use_as_primary("llama3:8b", "Ollama (Local)")
        self.assertEqual(self.slot_test_line(), "ok")
        self.assertEqual([r["path"] for r in ollama.requests], ["/api/tags", "/v1/chat/completions"])

        # LM Studio on its own port when that is free; else on one the base URL names.
        default_port = port_is_free(LMSTUDIO_PORT)
        lmstudio = self.serve("openai", models=("qwen2.5-7b-instruct",), port=LMSTUDIO_PORT if default_port else 0)
        self.open_pane("lmstudio", "LM Studio (Local)")
        if not default_port:
            self.fill("#provider-base-lmstudio", lmstudio.url)
        self.listed(["qwen2.5-7b-instruct"])
        self.assertEqual([r["path"] for r in lmstudio.requests], ["/v1/models"])


if __name__ == "__main__":
    unittest.main()
