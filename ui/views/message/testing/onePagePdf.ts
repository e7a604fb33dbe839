// A one-page PDF with one line of text in a font it names without embedding,
// and a correct cross-reference table: small enough to read, real enough for
// pdf.js. The stream's declared length is four more than its content, as the
// golden message files hold it; readers find the end by "endstream" as well.
export function onePagePdf({ font, size, x, y, text }: { font: string; size: number; x: number; y: number; text: string }): Uint8Array {
  const content = `BT /F1 ${size} Tf ${x} ${y} Td (${text}) Tj ET`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${content.length + 4} >>\nstream\n${content}\nendstream`,
    `<< /Type /Font /Subtype /Type1 /BaseFont /${font} >>`,
  ];
  let pdf = '%PDF-1.4\n';
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(pdf.length);
    pdf += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) pdf += `${String(o).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Uint8Array.from(pdf, (c) => c.charCodeAt(0));
}

// One page of Greek letters in Symbol, a font pdf.js never takes from the system.
export const symbolPdf = (): Uint8Array => onePagePdf({ font: 'Symbol', size: 48, x: 40, y: 80, text: 'abgd' });
