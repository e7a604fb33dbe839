// The file pictogram as an icon of the set the pages ship: a glyph of an
// emoji font is blank where the machine has none.
import { FileArchive, FileImage, FileSpreadsheet, FileText, FileVideo, Music, Paperclip, type LucideIcon } from 'lucide-react';

import { fileIconKind, type FileIconKind } from './attachmentUtils';

const ICONS: Record<FileIconKind, LucideIcon> = {
  image: FileImage,
  video: FileVideo,
  audio: Music,
  pdf: FileText,
  spreadsheet: FileSpreadsheet,
  archive: FileArchive,
  other: Paperclip,
};

export function FileIcon({ mimeType, size = 16 }: { mimeType: string | null | undefined; size?: number }) {
  const Icon = ICONS[fileIconKind(mimeType)];
  return <Icon size={size} aria-hidden="true" className="shrink-0 text-text-tertiary" data-file-icon={fileIconKind(mimeType)} />;
}
