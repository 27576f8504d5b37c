// Where in its sources a program's module is: its source map (version 3,
// as the build writes it beside the module, bin/NAME.wasm.map), made once
// into a table that gives, for an offset in the module, the file and the
// line that the code there was compiled from.
//
// A module's map has one line of mappings, each segment's column an offset
// in the module (from its first byte), the segments in the order of their
// offsets; each holds its source and line as changes from the segment
// before it, in base-64 VLQ. The code at an offset is that of the last
// segment at or before it. Lines are counted from 0 in the map, from 1
// here. A segment of one field (an offset alone) maps its code to no
// source.

const DIGITS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const VALUE = new Int8Array(128).fill(-1);
for (let i = 0; i < DIGITS.length; i++)
  VALUE[DIGITS.charCodeAt(i)] = i;

export class SourceLines {
  // map: the map's JSON, parsed. Throws on a map that is not one.
  constructor(map) {
    if (map?.version !== 3 || typeof map.mappings !== 'string' || !Array.isArray(map.sources))
      throw new Error('not a source map of version 3');
    if (map.mappings.includes(';'))
      throw new Error('a source map of more than one line: not a module\'s');
    this.sources = map.sources.slice();
    const text = map.mappings;
    const count = text ? text.split(',').length : 0;
    this.offsets = new Uint32Array(count);
    this.files = new Int32Array(count);    // an index of sources, -1 for none
    this.lines = new Int32Array(count);
    let at = 0;
    // The fields of the segment being read, each the sum of the changes so
    // far: offset, source, line, column.
    const fields = [0, 0, 0, 0];
    for (let segment = 0; segment < count; segment++) {
      let field = 0;
      while (at < text.length && text[at] !== ',') {
        let value = 0;
        let shift = 0;
        let digit;
        do {
          const code = text.charCodeAt(at++);
          digit = code < 128 ? VALUE[code] : -1;
          if (digit < 0 || shift > 30)
            throw new Error(`a source map's mappings broken at character ${at}`);
          value += (digit & 31) * 2 ** shift;
          shift += 5;
        } while (digit & 32);
        const change = value % 2 ? -(value - 1) / 2 : value / 2;
        if (field < 4)
          fields[field] += change;
        field++;
      }
      at++;
      if (field !== 1 && field < 4)
        throw new Error(`a segment of ${field} fields in a source map`);
      if (segment > 0 && fields[0] < this.offsets[segment - 1])
        throw new Error('a source map whose offsets go back');
      this.offsets[segment] = fields[0];
      this.files[segment] = field === 1 ? -1 : fields[1];
      this.lines[segment] = fields[2] + 1;
      if (field !== 1 && (fields[1] < 0 || fields[1] >= this.sources.length))
        throw new Error(`a source map's segment names source ${fields[1]} of ${this.sources.length}`);
    }
  }

  // { source, line } of the code at offset, or null where the map gives
  // none (before the first segment, or in code of no source).
  lookup(offset) {
    const found = this.#upTo(offset) - 1;
    if (found < 0 || this.files[found] < 0)
      return null;
    return { source: this.sources[this.files[found]], line: this.lines[found] };
  }

  // The segments that begin at or after start and before stop, in order:
  // { source, line } each, both null for code of no source.
  *between(start, stop) {
    for (let i = this.#upTo(start - 1); i < this.offsets.length && this.offsets[i] < stop; i++) {
      yield this.files[i] < 0 ? { source: null, line: null }
        : { source: this.sources[this.files[i]], line: this.lines[i] };
    }
  }

  // How many segments begin at or before offset.
  #upTo(offset) {
    let low = 0;
    let high = this.offsets.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (this.offsets[middle] <= offset)
        low = middle + 1;
      else
        high = middle;
    }
    return low;
  }
}
