// SPDX-License-Identifier: GPL-3.0-or-later
// Public addresses the engine talks to or names. Change them here and only here.

/** Origin of each public model service. */
export const SERVICE_ORIGINS = {
  openai: 'https://api.openai.com',
  anthropic: 'https://api.anthropic.com',
  gemini: 'https://generativelanguage.googleapis.com',
  deepseek: 'https://api.deepseek.com',
  kimi: 'https://api.moonshot.ai',
  qwen: 'https://dashscope-intl.aliyuncs.com',
  glm: 'https://open.bigmodel.cn',
  minimax: 'https://api.minimax.io',
  openrouter: 'https://openrouter.ai',
} as const;

/** Where the local model servers listen unless the user gives another base URL. */
export const LOCAL_BASE_URLS = {
  ollama: 'http://127.0.0.1:11434',
  lmstudio: 'http://127.0.0.1:1234',
} as const;

/** Quillet's public home page, sent to OpenRouter to identify the app. */
export const HOME_PAGE_URL = 'https://quillet.dev';
