// SPDX-License-Identifier: GPL-3.0-or-later
// @vitest-environment jsdom
import { cleanup, render, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import PenLine from 'lucide/dist/esm/icons/pen-line.mjs';
import Rocket from 'lucide/dist/esm/icons/rocket.mjs';
import TemplateIcon from './TemplateIcon.svelte';

const SVG_NS = 'http://www.w3.org/2000/svg';

afterEach(() => cleanup());

function drawnPaths(svg: Element): string[] {
  return [...svg.children].map((child) => `${child.tagName}:${child.getAttribute('d') ?? ''}`);
}

describe('TemplateIcon', () => {
  it('draws a built-in lucide icon as line art at once', () => {
    const { container } = render(TemplateIcon, { icon: 'lucide:pen-line' });
    const svg = container.querySelector('svg');
    expect(svg).not.toBeNull();
    const el = svg as SVGSVGElement;
    expect(el.namespaceURI).toBe(SVG_NS);
    expect(el.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(el.getAttribute('width')).toBe('16');
    expect(el.getAttribute('height')).toBe('16');
    expect(el.getAttribute('fill')).toBe('none');
    expect(el.getAttribute('stroke')).toBe('currentColor');
    expect(el.getAttribute('stroke-width')).toBe('2');
    expect(el.getAttribute('stroke-linecap')).toBe('round');
    expect(el.getAttribute('stroke-linejoin')).toBe('round');
    expect(el.getAttribute('aria-hidden')).toBe('true');
    expect([...el.children].every((c) => c.namespaceURI === SVG_NS)).toBe(true);
    expect(drawnPaths(el)).toEqual(PenLine.map(([tag, attrs]) => `${tag}:${(attrs as { d?: string }).d ?? ''}`));
  });

  it('accepts aliases and PascalCase-equivalent spellings, at the requested size', () => {
    for (const icon of ['lucide:edit-3', 'lucide:Pen-Line', 'lucide:pen--line']) {
      const { container } = render(TemplateIcon, { icon, size: 15 });
      const svg = container.querySelector('svg') as SVGSVGElement;
      expect(svg.getAttribute('data-icon'), icon).toBe('pen-line');
      expect(svg.getAttribute('width')).toBe('15');
      cleanup();
    }
  });

  it('loads the full set for another icon and then draws it', async () => {
    const { container } = render(TemplateIcon, { icon: 'lucide:rocket', size: 18 });
    const pending = container.querySelector('.template-icon-pending') as HTMLElement | null;
    if (pending) expect(pending.style.width).toBe('18px'); // placeholder while loading
    await waitFor(() => expect(container.querySelector('svg')).not.toBeNull());
    const svg = container.querySelector('svg') as SVGSVGElement;
    expect(svg.getAttribute('data-icon')).toBe('rocket');
    expect(svg.children).toHaveLength(Rocket.length);
    expect(container.querySelector('.template-icon-pending')).toBeNull();
  });

  it('draws text icons as text at a font size of the requested size', () => {
    const { container } = render(TemplateIcon, { icon: '🦊', size: 14 });
    const span = container.querySelector('.template-icon-text') as HTMLElement;
    expect(span.textContent).toBe('🦊');
    expect(span.style.fontSize).toBe('14px');
    expect(container.querySelector('svg')).toBeNull();
  });

  it('draws an unknown lucide name as its text', () => {
    const { container } = render(TemplateIcon, { icon: 'lucide:no-such-icon' });
    expect(container.querySelector('svg')).toBeNull();
    expect(container.textContent).toBe('lucide:no-such-icon');
    expect((container.querySelector('.template-icon-text') as HTMLElement).style.fontSize).toBe('16px');
  });

  it('gives the icon an accessible name when labelled', () => {
    const { getByRole } = render(TemplateIcon, { icon: 'lucide:heart', label: 'Kawaii' });
    expect(getByRole('img', { name: 'Kawaii' }).tagName.toLowerCase()).toBe('svg');
  });

  it('follows a changed icon', async () => {
    const { container, rerender } = render(TemplateIcon, { icon: 'lucide:heart' });
    expect(container.querySelector('svg')?.getAttribute('data-icon')).toBe('heart');
    await rerender({ icon: '✨' });
    expect(container.querySelector('svg')).toBeNull();
    expect(container.textContent).toBe('✨');
  });
});
