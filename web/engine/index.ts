// Public names of the transformation engine. Keep this a plain list of `export … from` lines.
export type { Json } from './json';
export type { Theme, Accent, PanelPosition, PrefillFrom, ModelRef, ProviderSettings, QuilletConfig, ConfigKey, ConfigPatch } from './config';
export { defaultConfig, sanitizeConfig, loadConfig, queueConfigPatch, flushConfigPatches, resolveDefaultTemplateId, mergeSaveConfig, mergeConfigPatch, serializeConfig, providerSettings, isConfigKey, CONFIG_KEYS, THEMES, ACCENTS, PANEL_POSITIONS, PREFILL_SOURCES, DEFAULT_HOTKEY, PREVIEW_CONFIG_KEY, CONFIG_DEBOUNCE_MS } from './config';
export type { ResolvedTheme, GlassValues } from './appearance';
export { resolveTheme, resolveAccent, accentColor, ACCENT_COLORS, PANEL_TINT, PANEL_SATURATION, glassLevel, panelAlpha, panelBlur, glassValues, panelMaterial } from './appearance';
export type { Category, PromptParams, LlmStep, CommandStep, AssistStep, Step, LlmTemplate, PipelineTemplate, CodecTemplate, Template, CustomTemplate, TemplateResult, PromptResult, StepResult, HotkeyMap, PickerGroup } from './templates';
export { BUILTIN_TEMPLATES, CATEGORIES, CATEGORY_LABELS, INPUT_PLACEHOLDER, DEFAULT_ICON, EXECUTABLE_IMPORT_ERROR, HOTKEY_SLOTS, isBuiltinId, allTemplates, findTemplate, validateTemplate, checkPrompt, checkStep, isExecutableStep, isExecutablePipeline, importTemplate, exportTemplate, uniqueTemplateId, defaultTemplateHotkeys, hotkeyFor, assignHotkey, removeHotkey, toggleInList, splitPinned, approvalId, isApproved, addApproval, needsApproval, pickerContents, pickerHighlight } from './templates';
export { searchIcons, SUGGESTED_ICONS, LUCIDE_PREFIX, lucideNames, lucideKey, lucideCanonicalName, lucideIconOf } from './icons';
export type { IconNode, IconView } from './icon-data';
export { resolveIcon, iconNodeNow, loadIconNode, loadIconSet, staticIconNames } from './icon-data';
export type { CodecResult } from './codec';
export { emojicryptEncode, emojicryptDecode, emojicryptToggle, EMOJICRYPT_MARKER, EMOJICRYPT_PAD, EMOJICRYPT_ALPHABET } from './codec';
export { relativeTime } from './time';
export type { Modifier } from './accelerator';
export { keyLabel, formatAccelerator, acceleratorPartLabel, isModifier, MODIFIERS, MODIFIER_LABELS } from './accelerator';
export type { ChangelogBlock } from './changelog';
export { parseChangelog, changelogIcon } from './changelog';
