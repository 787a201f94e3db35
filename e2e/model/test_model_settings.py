# SPDX-License-Identifier: GPL-3.0-or-later
"""Setting up a model in the real settings window, then using it from the panel: a local
OpenAI-compatible server on 127.0.0.1 lists models and streams answers; the key goes to the
keyring through the window, and nothing is edited by hand.

Runs inside a private desktop session (e2e/run does this):
    e2e/session.sh python3 -m unittest discover --start-directory e2e/model --pattern 'test_*.py'
"""

import json
import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import APP_ID, SETTINGS_TITLE, Quillet, Target, active_window, eventually, press  # noqa: E402
from local_http import LocalServer, QuietHandler  # noqa: E402

GOOD_KEY = "sk-e2e-good-key"
WRONG_KEY = "sk-e2e-wrong-key"
ANSWER = "The quick brown fox jumps over the lazy dog."
TEST_QUESTION = "Reply with the single word: ok"


class FakeOpenAIServer(LocalServer):
    """Lists two models and streams chat answers, both only for GOOD_KEY (401 otherwise)."""

    def __init__(self):
        self.requests = []
        server = self

        class Handler(QuietHandler):
            def authorised(self):
                if self.headers.get("Authorization") == f"Bearer {GOOD_KEY}":
                    return True
                self.send_json(401, {"error": {"message": "Incorrect API key provided"}})
                return False

            def do_GET(self):
                server.requests.append({"method": "GET", "path": self.path, "auth": self.headers.get("Authorization")})
                if self.path != "/v1/models":
                    return self.send_json(404, {})
                if self.authorised():
                    self.send_json(200, {"object": "list", "data": [{"id": "fake-model"}, {"id": "fake-model-large"}]})

            def do_POST(self):
                body = self.read_json()
                server.requests.append({"method": "POST", "path": self.path, "auth": self.headers.get("Authorization"),
                                        "body": body})
                if not self.authorised():
                    return
                text = "ok" if body["messages"][-1]["content"] == TEST_QUESTION else ANSWER
                self.send_chat_stream([text[:9], text[9:]])

        super().__init__(Handler)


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
"""


def run_quiet(*command):
    return subprocess.run(command, capture_output=True, text=True).stdout.strip()


def keyring_lookup(account):
    """The stored secret of an account, read back through the Secret Service; None without one."""
    found = subprocess.run(["secret-tool", "lookup", "service", "quillet", "account", account],
                           capture_output=True, text=True)
    return found.stdout if found.returncode == 0 else None


class ModelSettingsTest(unittest.TestCase):
    def setUp(self):
        self.server = FakeOpenAIServer()
        self.target = Target("teh quick brown fox jump over lazy dog")
        self.quillet = Quillet({"defaultTemplateId": "fix"})
        self.config_path = Path(os.environ["XDG_CONFIG_HOME"]) / APP_ID / "config.json"

    def tearDown(self):
        self.quillet.stop()
        self.target.quit()
        self.server.stop()

    def settings(self, body):
        return self.quillet.script(HELPERS + body, window=SETTINGS_TITLE)

    def settings_value(self, expression):
        return self.settings(f"return {expression}")

    def stored_config(self):
        return json.loads(self.config_path.read_text())

    def set_up_the_primary_model_in_the_window(self):
        self.quillet.open_settings()
        self.settings("button('nav', 'Model').click(); return true")
        eventually(lambda: self.settings_value("!!document.querySelector('.card[data-provider=\"openai-compat\"]')"),
                   what="the provider grid")
        self.settings("$('.card[data-provider=\"openai-compat\"]').click(); return true")
        eventually(lambda: self.settings_value("text('#provider-detail-heading')") == "OpenAI Compatible",
                   what="the OpenAI Compatible pane")
        self.settings(f"type('#provider-key-openai-compat', {json.dumps(GOOD_KEY)}); "
                      "leave('#provider-key-openai-compat'); return true")
        eventually(lambda: keyring_lookup("openai-compat") == GOOD_KEY, what="the key in the keyring")
        self.settings(f"type('#provider-base-openai-compat', {json.dumps(self.server.url)}); "
                      "leave('#provider-base-openai-compat'); return true")

        # Leaving the Base URL field lists the server's models with the saved key.
        self.settings("$('#provider-model-openai-compat').dispatchEvent(new FocusEvent('focus')); return true")
        options = "[...document.querySelectorAll('[role=option]')].map((o) => o.textContent.trim())"
        eventually(lambda: self.settings_value(options) == ["fake-model", "fake-model-large"], what="the listed models")
        self.settings("const o = [...document.querySelectorAll('[role=option]')].find((o) => o.textContent.trim() === 'fake-model');"
                      "o.dispatchEvent(new MouseEvent('mousedown', {bubbles: true})); o.click(); return true")
        self.assertEqual(self.settings_value("$('#provider-model-openai-compat').value"), "fake-model")

        self.settings("button('.slot[data-slot=primary]', 'Change').click(); return true")
        self.settings("button('.slot[data-slot=primary] .picker', 'OpenAI Compatible').click(); return true")
        eventually(lambda: self.settings_value("text('.slot[data-slot=primary] .slot-value')")
                   == "OpenAI Compatible · fake-model", what="the primary slot")

    def test_a_model_set_up_in_the_window_tests_ok_then_transforms_from_the_panel(self):
        self.set_up_the_primary_model_in_the_window()

        self.settings("button('.slot[data-slot=primary]', 'Test').click(); return true")
        eventually(lambda: self.settings_value("text('.slot[data-slot=primary] .test-line')") == "ok",
                   what="the test answer in the slot line")
        listing = [r for r in self.server.requests if r["method"] == "GET"][-1]
        self.assertEqual(listing["auth"], f"Bearer {GOOD_KEY}")

        # The key lives in the keyring only; the document holds the choices.
        self.assertEqual(keyring_lookup("openai-compat"), GOOD_KEY)
        eventually(lambda: self.stored_config().get("primary") == {"provider": "openai-compat", "model": "fake-model"},
                   what="the primary model in config.json")
        stored = self.config_path.read_text()
        self.assertNotIn(GOOD_KEY, stored)
        self.assertEqual(self.stored_config()["providerConfigs"]["openai-compat"],
                         {"baseUrl": self.server.url, "model": "fake-model"})

        # Done with the window, as a user would be; then the panel's hotkey loop runs the
        # template on that model.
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
        chat = [r for r in self.server.requests if r["method"] == "POST"][-1]
        self.assertEqual(chat["auth"], f"Bearer {GOOD_KEY}")
        self.assertEqual(chat["body"]["model"], "fake-model")
        self.assertEqual(chat["body"]["messages"][-1]["content"], text)

    def test_a_rejected_key_shows_the_auth_error_in_the_slot_line(self):
        self.set_up_the_primary_model_in_the_window()
        self.settings(f"type('#provider-key-openai-compat', {json.dumps(WRONG_KEY)}); "
                      "leave('#provider-key-openai-compat'); return true")
        eventually(lambda: keyring_lookup("openai-compat") == WRONG_KEY, what="the new key in the keyring")

        self.settings("button('.slot[data-slot=primary]', 'Test').click(); return true")
        eventually(lambda: self.settings_value("text('.slot[data-slot=primary] .test-line')")
                   == "API key rejected — check Settings → Model.", what="the auth error in the slot line")
        self.assertEqual([r["auth"] for r in self.server.requests if r["method"] == "POST"], [f"Bearer {WRONG_KEY}"])


if __name__ == "__main__":
    unittest.main()
