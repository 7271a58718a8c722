% finish_checks(name, failures): reports the outcome of a test script and
% ends Octave with status 0 when every check passed, 1 otherwise.
function finish_checks(name, failures)
  if isempty(failures)
    printf('%s: all checks passed\n', name);
    exit(0);
  else
    printf('%s: %d check(s) FAILED\n', name, numel(failures));
    exit(1);
  end
end
