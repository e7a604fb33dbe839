// Hostile and remote-content HTML, shared by every test that shows outside
// HTML: the message body and the composer's quotes. Each payload, if it ran
// or loaded, would request an address under the base it is given.
// Each payload, if it ran or loaded, would call `${O}/${T}/<name>`.
export type Payload = (O: string) => string;

export const XSS: Record<string, Payload> = {
  script: (O) => `<script src="${O}/script.js"></script><script>fetch("${O}/inline")</script>`,
  onerror: (O) => `<img src="x" onerror="fetch('${O}/onerror')">`,
  onload: (O) => `<body onload="fetch('${O}/onload')"><svg onload="fetch('${O}/svgonload')"></svg></body>`,
  jsHref: (O) => `<a href="javascript:fetch('${O}/jshref')">js</a>`,
  jsHrefEntity: (O) => `<a href="JaVaScRiPt&colon;fetch('${O}/jsentity')">entity</a>`,
  jsHrefTab: (O) => `<a href="java&#9;script:fetch('${O}/jstab')">tab</a>`,
  dataHref: (O) => `<a href="data:text/html,&lt;script src='${O}/datahref'&gt;&lt;/script&gt;">data</a>`,
  jsSrc: (O) => `<img src="javascript:fetch('${O}/imgjs')"><iframe src="javascript:fetch('${O}/iframejs')"></iframe>`,
  dataSrc: (O) => `<iframe src="data:text/html,&lt;script src='${O}/datasrc'&gt;&lt;/script&gt;"></iframe><embed src="data:image/svg+xml,&lt;svg onload=fetch('${O}/dataembed')&gt;">`,
  svgXlink: (O) =>
    `<svg xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="30"><a xlink:href="javascript:fetch('${O}/svgxlink')"><text x="5" y="20">svg</text></a></svg>`,
  svgAnimate: (O) =>
    `<svg width="100" height="30"><a><animate attributeName="href" values="javascript:fetch('${O}/animate')"/><text x="5" y="20">anim</text></a></svg>`,
  svgSet: (O) => `<svg><set attributeName="onmouseover" to="fetch('${O}/set')"/><script href="${O}/svgscript"></script></svg>`,
  mutationMath: (O) => `<math><mtext><table><mglyph><style><img src=x onerror="fetch('${O}/mxss-math')">`,
  mutationSvg: (O) => `<svg></p><style><a id="</style><img src=1 onerror=fetch('${O}/mxss-svg')>">`,
  mutationNoscript: (O) => `<noscript><p title="</noscript><img src=x onerror=fetch('${O}/mxss-noscript')>">`,
  form: (O) => `<form action="${O}/form" method="get"><input name="a" value="b"><button type="submit">go</button></form>`,
  formaction: (O) => `<button formaction="${O}/formaction">fa</button><input type="submit" formaction="${O}/formaction2">`,
  metaRefresh: (O) => `<meta http-equiv="refresh" content="0;url=${O}/refresh">`,
  base: (O) => `<base href="${O}/base/"><a href="relative">rel</a><img src="rel.gif">`,
  cssExpression: (O) => `<div style="width: expression(fetch('${O}/expression')); behavior: url(${O}/behavior.htc)">css</div>`,
  srcdoc: (O) => `<iframe srcdoc="&lt;script src='${O}/srcdoc'&gt;&lt;/script&gt;"></iframe>`,
  objectData: (O) => `<object data="${O}/object"></object><embed src="${O}/embed">`,
  handlers: (O) =>
    `<details open ontoggle="fetch('${O}/toggle')"><summary>s</summary></details><input autofocus onfocus="fetch('${O}/focus')">`,
  linkImport: (O) => `<link rel="import" href="${O}/import"><link rel="stylesheet" href="${O}/stylesheet">`,
};

export const REMOTE: Record<string, Payload> = {
  img: (O) => `<img src="${O}/img.gif" width="10" height="10">`,
  imgUnquoted: (O) => `<img src=${O}/img-unquoted.gif width=10 height=10>`,
  cssQuoted: (O) => `<div style="background-image: url('${O}/css-quoted.gif'); height: 10px">q</div>`,
  cssEntityQuoted: (O) => `<div style="background-image: url(&quot;${O}/css-entity.gif&quot;); height: 10px">e</div>`,
  cssNumericEntity: (O) => `<div style="background-image: url(&#34;${O}/css-entity34.gif&#34;); height: 10px">n</div>`,
  cssEscaped: (O) => `<div style="background-image: u\\72l(${O}/css-escaped.gif); height: 10px">x</div>`,
  cssEscapedInside: (O) => `<div style="background-image: url(\\68 ttp${O.slice(4)}/css-escaped-inside.gif); height: 10px">y</div>`,
  cssProtocolRelative: (O) => `<div style="background-image: url(${O.slice(5)}/css-protorel.gif); height: 10px">p</div>`,
  cssImageSet: (O) => `<div style="background-image: image-set('${O}/imageset.gif' 1x); height: 10px">i</div>`,
  cssWebkitImageSet: (O) => `<div style="background-image: -webkit-image-set(url(${O}/webkit-imageset.gif) 1x); height: 10px">w</div>`,
  cssOthers: (O) =>
    `<ul style="list-style-image: url(${O}/list.gif)"><li>l</li></ul><div style="cursor: url(${O}/cursor.gif), auto; border-image: url(${O}/border.gif) 30; mask-image: url(${O}/mask.gif)">o</div>`,
  importRule: (O) => `<style>@import url("${O}/import.css");</style><p>import</p>`,
  fontFace: (O) => `<style>@font-face { font-family: remote; src: url(${O}/font.woff) } p { font-family: remote }</style><p>font</p>`,
  srcset: (O) => `<img srcset="${O}/srcset.gif 1x" width="10" height="10">`,
  picture: (O) => `<picture><source srcset="${O}/picture.gif"><img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" width="10"></picture>`,
  svgImage: (O) => `<svg width="20" height="20"><image href="${O}/svg-image.gif" width="10" height="10"/></svg>`,
  svgImageXlink: (O) =>
    `<svg xmlns:xlink="http://www.w3.org/1999/xlink" width="20" height="20"><image xlink:href="${O}/svg-xlink.gif" width="10" height="10"/></svg>`,
  svgUse: (O) => `<svg width="20" height="20"><use href="${O}/use.svg#a"/></svg>`,
  feImage: (O) =>
    `<svg width="20" height="20"><filter id="f"><feImage href="${O}/feimage.gif"/></filter><rect filter="url(#f)" width="10" height="10"/></svg>`,
  backgroundAttribute: (O) => `<table background="${O}/bg-table.gif"><tr><td background="${O}/bg-td.gif">b</td></tr></table>`,
  links: (O) =>
    `<link rel="prefetch" href="${O}/prefetch"><link rel="preload" as="image" href="${O}/preload.gif"><link rel="stylesheet" href="${O}/stylesheet.css"><link rel="dns-prefetch" href="${O}/dns">`,
  media: (O) =>
    `<video poster="${O}/poster.gif" width="10"></video><audio src="${O}/audio.mp3" autoplay></audio><video src="${O}/video.mp4" autoplay></video><video><source src="${O}/source.mp4"></video>`,
  embedded: (O) => `<object data="${O}/object"></object><embed src="${O}/embed"><iframe src="${O}/iframe"></iframe>`,
  metaRefresh: (O) => `<meta http-equiv="refresh" content="0;url=${O}/refresh">`,
  inputImage: (O) => `<input type="image" src="${O}/input.gif">`,
};

export function corpusHtml(corpus: Record<string, Payload>, base: string): string {
  return Object.entries(corpus)
    .map(([name, payload]) => `<div data-case="${name}">${payload(`${base}/${name}`)}</div>`)
    .join("\n");
}

