// No import circle among the pages' modules, type-only imports included. A
// circle at run time makes the order in which modules run depend on which one
// a page happens to load first: a module can then meet another's exports
// still undefined, and a late-bound registry that imports what it registers
// drags its whole subsystem into every window. A circle through types only
// costs nothing at run time, but it is the same tangle in the design: two
// modules that each need the other to be understood, which is where the next
// value import closes the circle for real.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

interface ModuleImport {
  specifier: string;
  // Only types cross: the build erases the import.
  typeOnly: boolean;
}

// Every module a file names, with whether it needs more than its types.
// An import that names values but uses them only as types still loads: the
// build tools keep or drop it by their own rules, so we do not guess.
function moduleImports(fileName: string, text: string): ModuleImport[] {
  const kind = fileName.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const source = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, false, kind);
  const found: ModuleImport[] = [];
  const onlyTypes = (elements: ts.NodeArray<ts.ImportSpecifier | ts.ExportSpecifier>) =>
    elements.length > 0 && elements.every((e) => e.isTypeOnly);

  const visit = (node: ts.Node): void => {
    if (ts.isImportDeclaration(node) && ts.isStringLiteral(node.moduleSpecifier)) {
      const clause = node.importClause;
      const typeOnly =
        clause !== undefined &&
        (clause.isTypeOnly ||
          (clause.name === undefined &&
            clause.namedBindings !== undefined &&
            ts.isNamedImports(clause.namedBindings) &&
            onlyTypes(clause.namedBindings.elements)));
      found.push({ specifier: node.moduleSpecifier.text, typeOnly });
    } else if (ts.isExportDeclaration(node) && node.moduleSpecifier && ts.isStringLiteral(node.moduleSpecifier)) {
      const clause = node.exportClause;
      const typeOnly = node.isTypeOnly || (clause !== undefined && ts.isNamedExports(clause) && onlyTypes(clause.elements));
      found.push({ specifier: node.moduleSpecifier.text, typeOnly });
    } else if (
      ts.isCallExpression(node) &&
      node.expression.kind === ts.SyntaxKind.ImportKeyword &&
      node.arguments.length > 0 &&
      ts.isStringLiteralLike(node.arguments[0])
    ) {
      found.push({ specifier: node.arguments[0].text, typeOnly: false });
    } else if (
      ts.isImportTypeNode(node) &&
      ts.isLiteralTypeNode(node.argument) &&
      ts.isStringLiteral(node.argument.literal)
    ) {
      found.push({ specifier: node.argument.literal.text, typeOnly: true });
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

// The modules a file loads at run time, as the specifiers it wrote.
function runtimeImports(fileName: string, text: string): string[] {
  return moduleImports(fileName, text)
    .filter((i) => !i.typeOnly)
    .map((i) => i.specifier);
}

function allImports(fileName: string, text: string): string[] {
  return moduleImports(fileName, text).map((i) => i.specifier);
}

// A module graph: each module's name and the names of the modules it loads.
type ModuleGraph = Map<string, string[]>;

const EXTENSIONS = ['', '.ts', '.tsx', '/index.ts', '/index.tsx'];

// The graph of the modules given as name → text, names relative to one root
// ("frame/engines.ts"), by the imports `edges` reads. Package imports and
// files that are not modules (CSS, images) are no edges.
function moduleGraph(
  files: Map<string, string>,
  edges: (fileName: string, text: string) => string[] = allImports,
): ModuleGraph {
  const graph: ModuleGraph = new Map();
  for (const [name, text] of files) {
    const targets = new Set<string>();
    for (const specifier of edges(name, text)) {
      if (!specifier.startsWith('./') && !specifier.startsWith('../')) continue;
      const base = join(dirname(name), specifier);
      const target = EXTENSIONS.map((ext) => base + ext).find((candidate) => files.has(candidate));
      if (target !== undefined) targets.add(target);
    }
    graph.set(name, [...targets].sort());
  }
  return graph;
}

// Strongly connected components (Tarjan), each sorted; only those that hold a
// circle: more than one module, or one that loads itself.
function circularComponents(graph: ModuleGraph): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const components: string[][] = [];
  let counter = 0;

  const connect = (node: string): void => {
    index.set(node, counter);
    low.set(node, counter);
    counter += 1;
    stack.push(node);
    onStack.add(node);
    for (const next of graph.get(node) ?? []) {
      if (!index.has(next)) {
        connect(next);
        low.set(node, Math.min(low.get(node)!, low.get(next)!));
      } else if (onStack.has(next)) {
        low.set(node, Math.min(low.get(node)!, index.get(next)!));
      }
    }
    if (low.get(node) === index.get(node)) {
      const component: string[] = [];
      let member: string;
      do {
        member = stack.pop()!;
        onStack.delete(member);
        component.push(member);
      } while (member !== node);
      const loadsItself = (graph.get(node) ?? []).includes(node);
      if (component.length > 1 || loadsItself) components.push(component.sort());
    }
  };
  for (const node of [...graph.keys()].sort()) if (!index.has(node)) connect(node);
  return components;
}

// The shortest way from `from` back to itself inside `members`, as the list of
// modules passed (first and last the same).
function shortestCircle(graph: ModuleGraph, from: string, members: Set<string>): string[] {
  const previous = new Map<string, string>();
  const queue = [from];
  while (queue.length > 0) {
    const node = queue.shift()!;
    for (const next of graph.get(node) ?? []) {
      if (!members.has(next)) continue;
      if (next === from) {
        const between: string[] = [];
        for (let at = node; at !== from; at = previous.get(at)!) between.unshift(at);
        return [from, ...between, from];
      }
      if (!previous.has(next)) {
        previous.set(next, node);
        queue.push(next);
      }
    }
  }
  throw new Error(`shortestCircle: ${from} is on no circle`);
}

// Each circle as "a → b → a": the shortest one through every module that is
// on any, written from its alphabetically first module, each circle once.
// Breaking all of these may reveal longer circles; they are reported then.
function importCircles(graph: ModuleGraph): string[] {
  const circles = new Set<string>();
  for (const component of circularComponents(graph)) {
    const members = new Set(component);
    for (const start of component) {
      const path = shortestCircle(graph, start, members).slice(0, -1);
      const first = path.indexOf([...path].sort()[0]);
      const rotated = [...path.slice(first), ...path.slice(0, first)];
      circles.add([...rotated, rotated[0]].join(' → '));
    }
  }
  return [...circles].sort();
}

function sourcesUnder(root: string): Map<string, string> {
  const files = new Map<string, string>();
  const walk = (folder: string): void => {
    for (const entry of readdirSync(folder)) {
      const path = join(folder, entry);
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.tsx?$/.test(entry) && !entry.endsWith('.d.ts')) files.set(relative(root, path), readFileSync(path, 'utf8'));
    }
  };
  walk(root);
  return files;
}

const modules = (files: Record<string, string>, edges = allImports) => moduleGraph(new Map(Object.entries(files)), edges);

describe('the import graph', () => {
  it('of the pages has no circle, not even through types', () => {
    const root = resolve(import.meta.dirname);
    const files = sourcesUnder(root);
    expect(importCircles(moduleGraph(files))).toEqual([]);
    // It parses every module of the pages: seconds on a machine busy with the
    // other suites, past the default limit.
  }, 120_000);

  it('leaves the registry of late-bound entry points with types only', () => {
    // Whatever it loaded would load in every window that names an engine.
    const name = 'frame/engines.ts';
    const text = readFileSync(join(import.meta.dirname, name), 'utf8');
    expect(runtimeImports(name, text)).toEqual([]);
  });

  it('counts what loads a module at run time and leaves out what only names its types', () => {
    const cases: { import: string; loads: boolean }[] = [
      { import: "import { a } from './b';", loads: true },
      { import: "import b from './b';", loads: true },
      { import: "import * as b from './b';", loads: true },
      { import: "import './b';", loads: true },
      { import: "import b, { type B } from './b';", loads: true },
      { import: "import { a, type B } from './b';", loads: true },
      { import: "export { a } from './b';", loads: true },
      { import: "export * from './b';", loads: true },
      { import: "export * as b from './b';", loads: true },
      { import: "const b = () => import('./b');", loads: true },
      { import: 'const b = async () => (await import(`./b`)).a;', loads: true },
      { import: "import type { B } from './b';", loads: false },
      { import: "import type B from './b';", loads: false },
      { import: "import { type B, type C } from './b';", loads: false },
      { import: "export type { B } from './b';", loads: false },
      { import: "export { type B } from './b';", loads: false },
      { import: "let b: typeof import('./b');", loads: false },
      { import: "import { a } from 'b';", loads: false },
    ];
    for (const c of cases) {
      const loads = modules({ 'a.ts': c.import, 'b.ts': '' }, runtimeImports).get('a.ts')!.includes('b.ts');
      // every relative import names the module, whether it loads it or not
      const names = modules({ 'a.ts': c.import, 'b.ts': '' }).get('a.ts')!.includes('b.ts');
      expect({ import: c.import, loads, names }).toEqual({ ...c, names: !c.import.includes("from 'b'") });
    }
  });

  it('finds a module by the ways a specifier may leave out its file', () => {
    const graph = modules({
      'frame/a.ts': "import './b'; import '../store'; import './c.tsx'; import './views'; import './main.css';",
      'frame/b.tsx': '',
      'frame/c.tsx': '',
      'frame/views/index.tsx': '',
      'store/index.ts': '',
    });
    expect(graph.get('frame/a.ts')).toEqual(['frame/b.tsx', 'frame/c.tsx', 'frame/views/index.tsx', 'store/index.ts']);
  });

  it('writes each circle once, from its first module, through every module on one', () => {
    const cases: { files: Record<string, string>; circles: string[] }[] = [
      { files: { 'a.ts': "import './b';", 'b.ts': "import './c';", 'c.ts': '' }, circles: [] },
      { files: { 'a.ts': "import './a';" }, circles: ['a.ts → a.ts'] },
      {
        // a registry that reaches back lazily is still a circle
        files: {
          'engines.ts': "export const e = { run: async () => (await import('./services')).run() };",
          'services.ts': "import './notifications';",
          'notifications.ts': "import { e } from './engines';",
        },
        circles: ['engines.ts → services.ts → notifications.ts → engines.ts'],
      },
      {
        // the way back is a type: still a circle
        files: { 'a.ts': "import { b } from './b';", 'b.ts': "import type { A } from './a';" },
        circles: ['a.ts → b.ts → a.ts'],
      },
      {
        // two circles that share a module
        files: { 'a.ts': "import './b'; import './c';", 'b.ts': "import './a';", 'c.ts': "import './a';" },
        circles: ['a.ts → b.ts → a.ts', 'a.ts → c.ts → a.ts'],
      },
      {
        // two circles apart, one written from its first module though entered elsewhere
        files: {
          'x/d.ts': "import './c';",
          'x/c.ts': "import './d';",
          'y.ts': "import './z';",
          'z.ts': "import './y'; import './x/d';",
        },
        circles: ['x/c.ts → x/d.ts → x/c.ts', 'y.ts → z.ts → y.ts'],
      },
    ];
    for (const c of cases) expect({ files: c.files, circles: importCircles(modules(c.files)) }).toEqual(c);
  });
});
