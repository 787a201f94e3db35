// SPDX-License-Identifier: GPL-3.0-or-later
export { runTransform } from '../../engine/transform/run-transform';
export { runPipeline } from '../../engine/pipeline/run-pipeline';
export { proposeCommand } from '../../engine/pipeline/proposer';
export { EMOJICRYPT_ALPHABET, EMOJICRYPT_MARKER, EMOJICRYPT_PAD } from '../../engine/codec';
