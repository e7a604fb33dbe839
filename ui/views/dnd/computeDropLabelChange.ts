// What dropping threads of one view onto a sidebar entry does to their labels.
import { labelIdOfView } from '../list/viewLabels';

export interface LabelChange {
  addLabelIds: string[];
  removeLabelIds: string[];
}

// `target` and `source` are view ids (a navigation id, a label id or a smart
// folder's view id); null when the drop changes nothing.
export function computeDropLabelChange(target: string, source: string): LabelChange | null {
  const t = labelIdOfView(target);
  const s = labelIdOfView(source);
  if (t === s) return null;
  if (t === 'TRASH') return { addLabelIds: ['TRASH'], removeLabelIds: s === '' ? [] : [s] };
  if (t === '') return null;
  return { addLabelIds: [t], removeLabelIds: s === '' ? [] : [s] };
}
