% The main job's example on the build under test (ctest: octave_main_example).
%
% Runs examples/main.m in a new octave-cli, as scripts/main.sh does, with
% the build directory in CORVASH_BUILD_DIR (else ../../build beside this
% file), and checks what a user of the main job relies on: exit status 0,
% convergence within the sweep limit the example prints, a posterior mean
% closer to the truth than least squares, only finite numbers in the
% output, and a real PNG picture in the build directory.
% Exits with status 1 on any failure.
%
% Run: octave-cli --no-history -q --norc tests/octave/main_example_test.m

1; % a script file, not a function file

here = fileparts(mfilename('fullpath'));
addpath(fullfile(here, 'lib'));

% The octave-cli of this Octave, so that the example runs on the same one.
function cmd = octave_cli()
  cmd = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  if ~exist(cmd, 'file')
    cmd = 'octave-cli';
  end
end

% [width, height] of the PNG file name, [] when it is not a PNG: the
% eight-byte signature, then the IHDR chunk with both sizes big-endian.
function wh = png_size(name)
  wh = [];
  fid = fopen(name, 'r');
  if fid < 0
    return;
  end
  head = fread(fid, 24, 'uint8=>double')';
  fclose(fid);
  if numel(head) == 24 && isequal(head(1:8), [137 80 78 71 13 10 26 10]) ...
     && strcmp(char(head(13:16)), 'IHDR')
    be = 256 .^ (3:-1:0)';
    wh = [head(17:20) * be, head(21:24) * be];
  end
end

% The numbers of the first line of out that matches pattern, [] if none.
function v = numbers_of(out, pattern)
  tok = regexp(out, pattern, 'tokens', 'once', 'lineanchors');
  v = str2double(tok);
end

failures = {};
builddir = canonicalize_file_name(build_dir());
picture = fullfile(builddir, 'corvash_fit.png');
if exist(picture, 'file')
  delete(picture);  % a picture from an earlier run proves nothing
end
setenv('CORVASH_BUILD_DIR', builddir);
example = fullfile(here, '..', '..', 'examples', 'main.m');
[status, out] = system(sprintf('"%s" --no-history -q --norc "%s" 2>&1', ...
                               octave_cli(), example));
printf('--- examples/main.m (exit status %d):\n%s--- end\n', status, out);

failures = check(failures, status == 0, 'the example ends with exit status 0');

limits = numbers_of(out, ...
  '^Sweeps until the largest change is below (\S+), at most (\d+)$');
failures = check(failures, numel(limits) == 2 && all(limits > 0), ...
                 'the example prints its tolerance and sweep limit');
table = regexp(out, '^\s*(\d+)\s+(\S+)\s+(\d+)\s*$', 'tokens', 'lineanchors');
sweeps = reshape(str2double([table{:}]), 3, [])';
converged = numbers_of(out, '^Converged after (\d+) sweeps$');
ok = numel(limits) == 2 && ~isempty(sweeps) && numel(converged) == 1 && ...
     isequal(sweeps(:, 1)', 1:rows(sweeps)) && converged == rows(sweeps) && ...
     rows(sweeps) <= limits(2) && sweeps(end, 2) < limits(1) && ...
     all(sweeps(1:end-1, 2) >= limits(1));
failures = check(failures, ok, ...
                 'it converges within its sweep limit, stopping at the first sweep below the tolerance');
N = numbers_of(out, '^corvash: EP for sparse linear regression, M = \d+, N = (\d+)$');
failures = check(failures, numel(N) == 1 && ~isempty(sweeps) && ...
                 all(sweeps(:, 3) >= 0 & sweeps(:, 3) <= N), ...
                 'every sweep updates between 0 and N sites');

rms = numbers_of(out, ...
  '^RMS error of the posterior mean: (\S+) \(least squares: (\S+)\)$');
failures = check(failures, numel(rms) == 2 && rms(1) < rms(2), ...
                 'the posterior mean is closer to the truth than least squares');

% Octave prints a non-finite double as NaN, Inf or -Inf, in any format.
failures = check(failures, isempty(regexpi(out, '\<(nan|inf)\>', 'once')), ...
                 'every number it prints is finite');

saved = regexp(out, '^Picture saved to ([^\n]*)$', 'tokens', 'once', 'lineanchors');
failures = check(failures, numel(saved) == 1 && strcmp(saved{1}, picture), ...
                 ['it reports the picture as ' picture]);
wh = png_size(picture);
failures = check(failures, numel(wh) == 2 && all(wh > 0), ...
                 'the picture is a PNG with a width and a height');

finish_checks('main_example_test', failures);
